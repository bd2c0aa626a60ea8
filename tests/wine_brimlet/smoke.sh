#!/usr/bin/env bash
# Brimlet.exe under wine with the real Tessaron.exe beside it. What the tool
# was started with is read from the first line it writes to its log
# (%LOCALAPPDATA%\Tessaron\tessaron.log); windows and controls through wintext.exe.
# Usage: smoke.sh <Brimlet.exe> <Tessaron.exe> <wintext.exe> <planted.dll>
set -uo pipefail
brimlet="$1"
tool="$2"
wintext="$3"
planted="$4"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
work="$WINE_STATE/brimlet"
rm -rf "$work"
started_all=$SECONDS
# app/: the launcher beside the tool; empty/: no tool; tools-new/ and
# Touch-Setup/: folders whose names hold "-n" and "-S".
for dir in app empty tools-new Touch-Setup; do
  mkdir -p "$work/$dir"
  cp "$brimlet" "$work/$dir/Brimlet.exe"
done
cp "$tool" "$work/app/Tessaron.exe"
cp "$tool" "$work/tools-new/Tessaron.exe"
cp "$tool" "$work/Touch-Setup/Tessaron.exe"

tool_log() { cat "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log 2>/dev/null | tr -d '\r'; }
clear_tool_log() { rm -f "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log; }
# The Windows path of each copy of the tool, as its command line holds it.
declare -A tool_path
for dir in app tools-new Touch-Setup; do
  tool_path[$dir]="$(wine_path "$work/$dir/Tessaron.exe" 2>"$work/winepath.err")" ||
    { echo "FAILED: $(cat "$work/winepath.err")"; exit 1; }
done
# started_with <dir> <argument>: the tool's log holds its start with that
# command line; on a miss, what was expected and what the log holds are told.
started_with() {
  local want="start \"${tool_path[$1]}\" $2"
  tool_log | grep -qE "^[0-9-]+ [0-9:.]+ $(printf '%s' "$want" | sed 's/[][\.*^$\\]/\\&/g')\$" && return 0
  echo "  expected a line ending in: $want"
  echo "  the tool's log holds:"
  tool_log | tail -n 10 | sed 's/^/    /'
  return 1
}
starts() { tool_log | grep -c ' start ' || true; }
tool_gone() { says 0 exists Tessaron; }
end_tool() {
  local asked=$SECONDS
  act post Tessaron selfclose
  within 20 tool_gone && return 0
  # Seen once beside the wine rig: what was up, and whether it ended late.
  echo "  the tool was up $((SECONDS - asked)) s after the close message;" \
    "windows titled Tessaron: $(ask count Tessaron), visible: $(ask visible Tessaron)"
  ps -eo pid,stat,wchan:24,etime,args | grep -i '[T]essaron.exe' | sed 's/^/    /'
  tool_log | tail -n 4 | sed 's/^/    /'
  within 30 tool_gone && echo "  ... and gone $((SECONDS - asked)) s after it"
  return 1
}

# launch <dir> [args...]: runs Brimlet there until it ends (60 s at most),
# reading its log view and its visibility while it lives; sets $elapsed
# (seconds, fractional), $rc, $brimlet_log and $brimlet_seen_visible.
launch() {
  local dir="$1"
  shift
  local start pid
  start=$(date +%s.%N)
  timeout 60 wine "$work/$dir/Brimlet.exe" "$@" >"$work/brimlet.out" 2>"$work/brimlet.err" </dev/null &
  pid=$!
  brimlet_log=""
  brimlet_seen_visible=0
  for _ in $(seq 40); do
    if says 1 exists Brimlet; then
      brimlet_log="$(ask text Brimlet 1000)"
      says 1 visible Brimlet && brimlet_seen_visible=1
      break
    fi
    sleep 0.1
  done
  wait "$pid"
  rc=$?
  elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  echo "Brimlet $* ended after ${elapsed} s (exit $rc)"
}
at_least() { awk -v e="$1" -v m="$2" 'BEGIN { exit !(e >= m) }'; }

# -n: the tool starts visible, closes the hidden launcher, and keeps running.
clear_tool_log
launch app -n
expect "Brimlet -n ends when the tool closes it" test "$rc" -eq 0
expect "the tool was started with -n" started_with app "-n"
expect "the tool shows its dialog" within 20 says 1 visible Tessaron
expect "Brimlet's window stayed hidden" test "$brimlet_seen_visible" -eq 0
expect "Brimlet's log holds the banner and its command line" \
  bash -c "printf '%s' \"\$1\" | grep -q -- '---- Velmira Startup Program ----' && printf '%s' \"\$1\" | grep -q 'Brimlet.exe.* -n'" _ "$brimlet_log"

# -close: the registered message reaches the running tool, which quits; the
# launcher ends on its own 5 s later.
launch app -close
expect "the tool quit on the registered message" within 20 tool_gone
expect "Brimlet -close ends by itself after about 5 s" at_least "$elapsed" 4.5
expect "Brimlet -close started nothing" test "$(starts)" -eq 1
expect "the tool's log shows its orderly end" bash -c "tool_log() { $(declare -f tool_log | tail -n +2); }; tool_log | grep -q ' end\$'"

# -S in upper case: the tool gets -s and stays in the tray.
clear_tool_log
launch app -S
expect "Brimlet -S ends when the tool closes it" test "$rc" -eq 0
expect "the tool was started with -s" started_with app "-s"
expect "... and keeps its dialog hidden" says 0 visible Tessaron
expect "... until the close message ends it" end_tool

# -uac on a system of major version 6 (wine reports 6.1): started through
# the elevation verb, in the tray unless -n is given.
clear_tool_log
launch app -uac
expect "Brimlet -uac ends when the tool closes it" test "$rc" -eq 0
expect "the elevated start passed -s" bash -c "$(declare -f tool_log); tool_log | grep -q ' start .*Tessaron.exe\"\\? -s\$'"
expect "the elevated tool keeps its dialog hidden" says 0 visible Tessaron
expect "the elevated tool ends on the close message" end_tool

# Only the arguments count, never the launcher's own path.
clear_tool_log
launch tools-new -s
expect "in a folder holding -n, Brimlet -s starts the tool with -s" started_with tools-new "-s"
expect "the tool from tools-new ends on the close message" end_tool
clear_tool_log
launch Touch-Setup
expect "in a folder holding -S, a plain start passes nothing" started_with Touch-Setup ""
expect "... and the tool shows its dialog" within 20 says 1 visible Tessaron
expect "the tool from Touch-Setup ends on the close message" end_tool

# A riched20.dll beside Brimlet.exe is never loaded: system DLLs come from
# the system folder only.
# Wine prefers its own riched20 by default; the override makes it take a
# native one where the program's search finds it, as Windows would.
cp "$planted" "$work/empty/riched20.dll"
rm -f "$work/empty/riched20.dll.loaded"
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}riched20=n,b" launch empty -n
expect "the planted riched20.dll was not loaded" test ! -e "$work/empty/riched20.dll.loaded"
expect "Brimlet's log view (RichEdit 2.0 of the system) held its banner" \
  bash -c "printf '%s' \"\$1\" | grep -q -- '---- Velmira Startup Program ----'" _ "$brimlet_log"
rm -f "$work/empty/riched20.dll"

# No Tessaron.exe beside the launcher: it ends by itself after about 5 s.
launch empty -n
expect "without Tessaron.exe Brimlet ends by itself" test "$rc" -eq 0
expect "... after about 5 s" at_least "$elapsed" 4.5

echo "wine_brimlet took $((SECONDS - started_all)) s"
smoke_summary
