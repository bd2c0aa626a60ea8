#!/usr/bin/env bash
# A private, headless wine for the smoke tests of the Windows programs.
#
#   wine-env.sh <state-dir> setup          start the slots: Xvfb, wine server and (once) prefix of each
#   wine-env.sh <state-dir> run <exe> ...  run a program in a free slot (the cross build's emulator)
#   wine-env.sh <state-dir> cleanup        stop every slot's wine server and Xvfb
#
# The tests run side by side, each in a slot of its own taken for its whole
# run: slot<N>/ under <state-dir> holds that slot's prefix (kept between runs:
# a warm start skips wineboot), its X display number and the ids of its
# processes, so a test that restarts its wine server or changes its prefix's
# settings never disturbs another. TESSARON_WINE_SLOTS (at setup, default 2)
# says how many.
# Sourced, it only defines the functions (the smoke scripts use wine_env_init,
# wine_quiet and the checking helpers ask, says and within). Wine's output always goes to files: a lingering wine
# process must never hold the test runner's pipes open.

# wine_env_init <state-dir> [whole]: the environment of a free slot, taken
# until this shell ends (waiting while every slot is busy); "whole" takes no
# slot and leaves WINE_STATE at <state-dir> (setup and cleanup).
wine_env_init() {
  WINE_BASE="$(mkdir -p "$1" && cd "$1" && pwd)"
  WINE_STATE="$WINE_BASE"
  if [ "${2:-}" != whole ]; then
    _wine_env_take_slot || return 1
    WINE_STATE="$WINE_BASE/slot$WINE_SLOT"
  fi
  export WINEPREFIX="$WINE_STATE/prefix"
  # Wine turns the command line into Unicode by the locale's code page: without
  # a UTF-8 locale (a clean environment has no LANG) the Chinese window titles
  # handed to the probe programs arrive garbled. C.UTF-8 is always there.
  export LC_ALL=C.UTF-8
  export WINEARCH=win64
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  if [ -s "$WINE_STATE/display" ]; then
    export DISPLAY=":$(head -n1 "$WINE_STATE/display")"
  fi
}

# A slot is taken by making slot<N>.taken/ and naming this shell in it; one
# whose shell is gone (a test killed by its timeout) is free again. A
# directory, not a held lock file: the wine server a test restarts would
# inherit the lock's descriptor and keep the slot taken after the test.
_wine_env_take_slot() {
  local slots i owner
  slots="$(cat "$WINE_BASE/slots" 2>/dev/null)"
  if [ -z "$slots" ]; then
    echo "wine-env: no wine session in $WINE_BASE (the wine_session_setup test starts it)" >&2
    return 1
  fi
  while :; do
    for ((i = 0; i < slots; i++)); do
      if mkdir "$WINE_BASE/slot$i.taken" 2>/dev/null; then
        echo $$ >"$WINE_BASE/slot$i.taken/pid"
        WINE_SLOT=$i
        trap _wine_env_give_slot EXIT
        return 0
      fi
      owner="$(cat "$WINE_BASE/slot$i.taken/pid" 2>/dev/null)"
      if [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null; then
        rm -rf "$WINE_BASE/slot$i.taken"
      fi
    done
    sleep 0.2
  done
}
_wine_env_give_slot() { rm -rf "$WINE_BASE/slot$WINE_SLOT.taken"; }

# wine_quiet <log-stem> <program> [args...]: runs wine with its output in
# <log-stem>.out and <log-stem>.err; returns wine's exit code.
wine_quiet() {
  local stem="$1"
  shift
  wine "$@" >"$stem.out" 2>"$stem.err" </dev/null
}

# ask <command> <args...>: the answer of the tests' window reader ($wintext,
# set by the script that sources this), as one line without CR.
ask() { wine "$wintext" "$@" 2>/dev/null </dev/null | tr -d '\r'; }
# act <command> <args...>: an action of the window reader (click, mouse-click,
# post, send), which answers with its word once it is done. A probe that
# gives no answer at all never got to act (wine did not run it through): it
# is run again, five times at most. Every try that did not act is told on
# standard output with the probe's exit code and wine's last words, so a lost
# click reads as one and not as a tool that ignored it.
act() {
  local answer rc try
  for try in 1 2 3 4 5; do
    wine_quiet "$WINE_STATE/act" "$wintext" "$@"
    rc=$?
    answer="$(tr -d '\r' <"$WINE_STATE/act.out")"
    case "$answer" in
      posted | clicked | handled) return 0 ;;
    esac
    echo "note: $1 ${2:-} ${3:-} (try $try): exit $rc, answer \"$answer\"; wine said: $(tail -c 300 "$WINE_STATE/act.err" | tr '\n' ' ')"
    [ -z "$answer" ] || return 1
    sleep 0.5
  done
  return 1
}
# says <answer> <command> <args...>: the window reader gives exactly that answer.
says() {
  local want="$1"
  shift
  [ "$(ask "$@")" = "$want" ]
}
# within <seconds> <command...>: the command succeeds within that time.
within() {
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# wine_path <unix path>: its Windows path, as the programs see it. winepath
# has once printed nothing, and no error either, on a busy machine: it is
# asked again, five times at most, and the reason goes to standard error.
wine_path() {
  local out
  for _ in 1 2 3 4 5; do
    out="$(winepath -w "$1" 2>>"$WINE_STATE/winepath.err" </dev/null)" && [ -n "$out" ] &&
      { printf '%s\n' "$out"; return 0; }
    sleep 0.5
  done
  echo "winepath gave no Windows path for $1: $(tail -n 2 "$WINE_STATE/winepath.err" 2>/dev/null)" >&2
  return 1
}

_wine_env_our_xvfb() {
  local pid
  pid="$(cat "$WINE_STATE/xvfb.pid" 2>/dev/null)" || return 1
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "Xvfb" ] && echo "$pid"
}

# _wine_env_use_slot <n>: WINE_STATE and WINEPREFIX of slot n (setup, cleanup).
_wine_env_use_slot() {
  WINE_STATE="$WINE_BASE/slot$1"
  export WINEPREFIX="$WINE_STATE/prefix"
  mkdir -p "$WINE_STATE"
}

_wine_env_start_xvfb() {
  rm -f "$WINE_STATE/display" "$WINE_STATE/xvfb.pid"
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$WINE_STATE/display" >"$WINE_STATE/xvfb.log" 2>&1 </dev/null &
  echo $! >"$WINE_STATE/xvfb.pid"
  for _ in $(seq 100); do
    [ -s "$WINE_STATE/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$WINE_STATE/display" ]; then
    echo "wine-env: Xvfb did not start" >&2
    cat "$WINE_STATE/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$WINE_STATE/display")"
}

_wine_env_stop_server() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 20 wineserver -w >/dev/null 2>&1 || true
}

# wine_env_restart_server: ends the slot's wine server (it saves the registry
# as it ends) and starts a persistent one again. A test leaves its slot with a
# persistent server: the one wine starts by itself ends a few seconds after
# its last program, and takes the volatile keys with it, so on a busy machine
# the next test's keys could vanish between two of its programs.
wine_env_restart_server() {
  _wine_env_stop_server
  wineserver -p >"$WINE_STATE/wineserver.log" 2>&1 </dev/null
}

# The booted prefixes kept on this machine, outside the clone (CI always starts
# from a fresh one): under $TESSARON_CACHE, else /var/cache/tessaron for root,
# else the user's cache; named after wine's version and this script, so a
# change of either boots a new one.
_wine_env_kept_prefix() {
  local cache key
  if [ -n "${TESSARON_CACHE:-}" ]; then
    cache="$TESSARON_CACHE"
  elif [ "$(id -u)" = 0 ]; then
    cache=/var/cache/tessaron
  else
    cache="${HOME:-/nonexistent}/.cache/tessaron"
  fi
  key="$({ wine --version; cat "${BASH_SOURCE[0]}"; } 2>/dev/null | sha256sum | cut -c1-12)"
  echo "$cache/wine-prefix/$key"
}

# wine_env_fresh_prefix <log-stem>: makes $WINEPREFIX as `wineboot -i` makes a
# new one, and leaves no wine server running for it. The first boot takes
# 10-20 s (more on a busy machine) and comes out the same every time for one
# wine, so it is made once per machine and copied after.
wine_env_fresh_prefix() {
  local stem="$1" kept
  kept="$(_wine_env_kept_prefix)"
  if [ -f "$kept/.complete" ]; then
    echo "wine-env: copying the booted prefix kept in $kept"
    cp -a "$kept/prefix" "$WINEPREFIX" && return 0
    rm -rf "$WINEPREFIX"
  fi
  wineserver -p >"$stem.server.log" 2>&1 </dev/null
  wine_quiet "$stem" wineboot -i || return 1
  # The registry is on disk once the server has ended.
  _wine_env_stop_server
  (
    mkdir -p "${kept%/*}" && exec 9>"${kept%/*}/.lock" && flock 9 || exit 0
    [ -f "$kept/.complete" ] && exit 0
    rm -rf "$kept" && mkdir -p "$kept" && cp -a "$WINEPREFIX" "$kept/prefix" && touch "$kept/.complete" ||
      { echo "wine-env: could not keep the booted prefix in $kept" >&2; rm -rf "$kept"; }
  )
  return 0
}

# The prefix of slot 0, made on its display when no earlier run left it.
_wine_env_make_prefix() {
  local try
  for try in 1 2; do
    echo "wine-env: creating the prefix $WINEPREFIX"
    wine_env_fresh_prefix "$WINE_STATE/wineboot" && break
    echo "wine-env: wineboot failed" >&2
    cat "$WINE_STATE/wineboot.err" >&2
    # Once in about eight runs on a busy machine, a first boot ended with
    # "ShellExecuteEx failed: Internal error" from one of the programs it
    # starts; the prefix is made again from nothing, once.
    [ "$try" -eq 2 ] && return 1
    _wine_env_stop_server
    rm -rf "$WINEPREFIX"
    echo "wine-env: making the prefix again" >&2
  done
  wineserver -p >"$WINE_STATE/wineserver.log" 2>&1 </dev/null
  # Chinese texts need the Windows CJK font names mapped to an installed font.
  # The service manager waits 10 s (unless told, in a decimal string) for a
  # service's process to answer, and gives the service up after: on a busy
  # machine the installer's and the device services have taken longer.
  local reg="$WINE_STATE/prefix.reg"
  {
    printf '\xff\xfe'
    {
      printf 'Windows Registry Editor Version 5.00\r\n\r\n'
      printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
      for face in "SimSun" "NSimSun" "SimHei" "Microsoft YaHei" "Microsoft YaHei UI" "宋体" "黑体"; do
        printf '"%s"="WenQuanYi Micro Hei"\r\n' "$face"
      done
      printf '\r\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control]\r\n'
      printf '"ServicesPipeTimeout"="180000"\r\n'
    } | iconv -f UTF-8 -t UTF-16LE
  } >"$reg"
  wine_quiet "$WINE_STATE/regedit" regedit /S "$reg"
  touch "$WINEPREFIX/.tessaron-ready"
  # The other slots copy it; every slot then starts as a warm one would: the
  # processes of the prefix's first boot have been seen to run twice and
  # lose wine's HID devices.
  _wine_env_stop_server
}

wine_env_setup() {
  local started=$SECONDS slots="${TESSARON_WINE_SLOTS:-2}" i
  # Whatever an interrupted run of ours left (slots, servers, Xvfb) ends first.
  wine_env_cleanup
  rm -rf "$WINE_BASE"/slot*.taken
  for ((i = 0; i < slots; i++)); do
    _wine_env_use_slot "$i"
    _wine_env_start_xvfb || return 1
    echo "wine-env: slot $i on Xvfb $DISPLAY"
    if [ ! -f "$WINEPREFIX/.tessaron-ready" ]; then
      rm -rf "$WINEPREFIX"
      if [ "$i" -eq 0 ]; then
        _wine_env_make_prefix || return 1
      else
        echo "wine-env: copying slot 0's prefix to $WINEPREFIX"
        cp -a "$WINE_BASE/slot0/prefix" "$WINEPREFIX" || return 1
      fi
    else
      echo "wine-env: reusing the prefix $WINEPREFIX"
    fi
    # A persistent server keeps later starts quick until the cleanup.
    wineserver -p >"$WINE_STATE/wineserver.log" 2>&1 </dev/null
  done
  echo "$slots" >"$WINE_BASE/slots"
  echo "wine-env: $slots slots ready in $((SECONDS - started)) s"
}

wine_env_cleanup() {
  local dir pid
  rm -f "$WINE_BASE/slots"
  for dir in "$WINE_BASE"/slot*/; do
    [ -d "$dir/prefix" ] || [ -f "$dir/xvfb.pid" ] || continue
    WINE_STATE="${dir%/}"
    export WINEPREFIX="$WINE_STATE/prefix"
    _wine_env_stop_server
    if pid="$(_wine_env_our_xvfb)"; then kill "$pid" 2>/dev/null || true; fi
    rm -f "$WINE_STATE/display" "$WINE_STATE/xvfb.pid"
  done
}

wine_env_run() {
  local stem="$WINE_STATE/run.$$"
  local rc=0
  wine_quiet "$stem" "$@" || rc=$?
  cat "$stem.out"
  cat "$stem.err" >&2
  rm -f "$stem.out" "$stem.err"
  return $rc
}

# Checks for the smoke scripts: expect <description> <command...> runs the
# command and counts it; smoke_summary prints the counts and fails on any miss.
SMOKE_PASSED=0
SMOKE_FAILED=0
expect() {
  local what="$1"
  shift
  if "$@"; then
    SMOKE_PASSED=$((SMOKE_PASSED + 1))
    echo "ok: $what"
  else
    SMOKE_FAILED=$((SMOKE_FAILED + 1))
    echo "FAILED: $what"
  fi
}
smoke_summary() {
  echo "$SMOKE_PASSED passed, $SMOKE_FAILED failed"
  [ "$SMOKE_FAILED" -eq 0 ]
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ $# -ge 2 ] || { echo "usage: $0 <state-dir> setup|run|cleanup [program args...]" >&2; exit 2; }
  command="$2"
  case "$command" in
    setup | cleanup) wine_env_init "$1" whole ;;
    *) wine_env_init "$1" ;;
  esac
  shift 2
  case "$command" in
    setup) wine_env_setup ;;
    cleanup) wine_env_cleanup ;;
    run) wine_env_run "$@" ;;
    *) echo "wine-env: unknown command '$command'" >&2; exit 2 ;;
  esac
fi
