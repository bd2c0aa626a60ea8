#!/usr/bin/env bash
# A private, headless wine for the smoke tests of the Windows programs.
#
#   wine-env.sh <state-dir> setup          start Xvfb, the wine server and (once) the prefix
#   wine-env.sh <state-dir> run <exe> ...  run a program there (the cross build's emulator)
#   wine-env.sh <state-dir> cleanup        stop the wine server and Xvfb
#
# <state-dir> holds the prefix (kept between runs: a warm start skips
# wineboot), the X display number and the ids of the processes started here.
# Sourced, it only defines the functions (the smoke scripts use wine_env_init,
# wine_quiet and the checking helpers ask, says and within). Wine's output always goes to files: a lingering wine
# process must never hold the test runner's pipes open.

wine_env_init() {
  WINE_STATE="$(mkdir -p "$1" && cd "$1" && pwd)"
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

_wine_env_our_xvfb() {
  local pid
  pid="$(cat "$WINE_STATE/xvfb.pid" 2>/dev/null)" || return 1
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "Xvfb" ] && echo "$pid"
}

wine_env_setup() {
  local started=$SECONDS pid
  # An Xvfb left by an interrupted run of ours is stopped first.
  if pid="$(_wine_env_our_xvfb)"; then kill "$pid" 2>/dev/null || true; fi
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
  echo "wine-env: Xvfb on $DISPLAY"

  # Whatever ran in this prefix before (on another display) ends first; a
  # persistent server then keeps later starts quick until the cleanup.
  mkdir -p "$WINEPREFIX"
  wineserver -k >/dev/null 2>&1 || true
  timeout 20 wineserver -w >/dev/null 2>&1 || true
  wineserver -p >"$WINE_STATE/wineserver.log" 2>&1 </dev/null
  if [ ! -f "$WINEPREFIX/.tessaron-ready" ]; then
    echo "wine-env: creating the prefix $WINEPREFIX"
    wine_quiet "$WINE_STATE/wineboot" wineboot -i || {
      echo "wine-env: wineboot failed" >&2
      cat "$WINE_STATE/wineboot.err" >&2
      return 1
    }
    # Chinese texts need the Windows CJK font names mapped to an installed font.
    local reg="$WINE_STATE/fonts.reg"
    {
      printf '\xff\xfe'
      {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
        for face in "SimSun" "NSimSun" "SimHei" "Microsoft YaHei" "Microsoft YaHei UI" "宋体" "黑体"; do
          printf '"%s"="WenQuanYi Micro Hei"\r\n' "$face"
        done
      } | iconv -f UTF-8 -t UTF-16LE
    } >"$reg"
    wine_quiet "$WINE_STATE/regedit" regedit /S "$reg"
    touch "$WINEPREFIX/.tessaron-ready"
    # Start the session as a warm one would: the processes of the prefix's
    # first boot have been seen to run twice and lose wine's HID devices.
    wineserver -k >/dev/null 2>&1 || true
    timeout 20 wineserver -w >/dev/null 2>&1 || true
    wineserver -p >"$WINE_STATE/wineserver.log" 2>&1 </dev/null
  else
    echo "wine-env: reusing the prefix $WINEPREFIX"
  fi
  echo "wine-env: ready in $((SECONDS - started)) s"
}

wine_env_cleanup() {
  local pid
  wineserver -k >/dev/null 2>&1 || true
  timeout 20 wineserver -w >/dev/null 2>&1 || true
  if pid="$(_wine_env_our_xvfb)"; then kill "$pid" 2>/dev/null || true; fi
  rm -f "$WINE_STATE/display" "$WINE_STATE/xvfb.pid"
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
  wine_env_init "$1"
  command="$2"
  shift 2
  case "$command" in
    setup) wine_env_setup ;;
    cleanup) wine_env_cleanup ;;
    run) wine_env_run "$@" ;;
    *) echo "wine-env: unknown command '$command'" >&2; exit 2 ;;
  esac
fi
