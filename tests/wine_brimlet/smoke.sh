#!/usr/bin/env bash
# Brimlet.exe under wine with a stand-in Tessaron.exe that records its
# command line, owns the window "Tessaron" and closes the window "Brimlet".
# Usage: smoke.sh <Brimlet.exe> <stand-in .exe>
set -uo pipefail
brimlet="$1"
standin="$2"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
work="$WINE_STATE/brimlet"
rm -rf "$work"
# app/: the launcher beside the tool; empty/: no tool; tools-new/: a folder
# whose name holds "-n".
for dir in app empty tools-new; do
  mkdir -p "$work/$dir"
  cp "$brimlet" "$work/$dir/Brimlet.exe"
done
cp "$standin" "$work/app/Tessaron.exe"
cp "$standin" "$work/tools-new/Tessaron.exe"

# launch <dir> [args...]: runs Brimlet there until it ends (60 s at most);
# sets $elapsed (seconds, fractional) and $rc.
launch() {
  local dir="$1"
  shift
  local start
  start=$(date +%s.%N)
  timeout 60 wine "$work/$dir/Brimlet.exe" "$@" >"$work/brimlet.out" 2>"$work/brimlet.err" </dev/null
  rc=$?
  elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  echo "Brimlet $* ended after ${elapsed} s (exit $rc)"
}
log_of() { tr -d '\r' <"$work/$1/standin.log" 2>/dev/null; }
# The stand-in's start line: its whole command line.
started_with() { log_of "$1" | grep -qxF "start \"$(winepath -w "$work/$1/Tessaron.exe" 2>/dev/null)\" $2"; }
# wait_log <dir> <line>: the stand-in writes <line> within 15 s.
wait_log() {
  for _ in $(seq 150); do
    log_of "$1" | grep -qx -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
at_least() { awk -v e="$1" -v m="$2" 'BEGIN { exit !(e >= m) }'; }

# -n: the tool starts visible, closes the hidden launcher, and keeps running.
launch app -n
expect "Brimlet -n ends when the tool closes it" test "$rc" -eq 0
expect "the tool was started with -n" started_with app "-n"
expect "the tool closed Brimlet's hidden window" wait_log app "closed-brimlet visible=0"
expect "Brimlet's log holds the banner and its command line" \
  bash -c "tr -d '\r' <'$work/app/standin.log' | grep -q '^brimlet-log ---- Velmira Startup Program ----|.*Brimlet.exe.* -n|'"
expect "a UTF-8 .rc file gives the Chinese text" wait_log app "resource-text 触摸服务程序"
expect "the manifest selects the common controls 6" \
  bash -c "tr -d '\r' <'$work/app/standin.log' | grep -qi '^comctl32 .*common-controls.*_6\.0\.'"

# -close: the registered message reaches the running tool, which quits; the
# launcher ends on its own 5 s later.
launch app -close
expect "the tool quit on the registered message" wait_log app "close-message"
expect "Brimlet -close ends by itself after about 5 s" at_least "$elapsed" 4.5
expect "Brimlet -close started nothing" test "$(log_of app | grep -c '^start ')" -eq 1

export STANDIN_EXIT_AFTER_CLOSE=1
# -S in upper case: the tool gets -s.
rm -f "$work/app/standin.log"
launch app -S
expect "Brimlet -S ends when the tool closes it" test "$rc" -eq 0
expect "the tool was started with -s" started_with app "-s"

# -uac on a system of major version 6 (wine reports 6.1): started through
# the elevation verb, in the tray unless -n is given.
rm -f "$work/app/standin.log"
launch app -uac
expect "Brimlet -uac ends when the tool closes it" test "$rc" -eq 0
expect "the elevated tool closed Brimlet" wait_log app "closed-brimlet visible=0"
expect "the elevated start passed -s" bash -c "tr -d '\r' <'$work/app/standin.log' | grep -q '^start .*Tessaron.exe\"\\? -s\$'"

# A folder named with "-n" counts as "-N": the whole command line is searched.
launch tools-new -s
expect "in a folder holding -n, Brimlet -s starts the tool with -n" started_with tools-new "-n"

# No Tessaron.exe beside the launcher: it ends by itself after about 5 s.
launch empty -n
expect "without Tessaron.exe Brimlet ends by itself" test "$rc" -eq 0
expect "... after about 5 s" at_least "$elapsed" 4.5
unset STANDIN_EXIT_AFTER_CLOSE

smoke_summary
