#!/usr/bin/env bash
# The calibration screen and its result dialog under wine, over a simulated
# frame; windows are inspected and worked by the ui probe.
# Usage: smoke.sh <ui_probe.exe> <cal_sim.exe>
set -uo pipefail
probe="$1"
calsim="$2"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
work="$WINE_STATE/calset"
rm -rf "$work"
mkdir -p "$work"
started=$SECONDS

ui() { wine "$probe" "$@" 2>/dev/null </dev/null | tr -d '\r'; }
sim_out() { tr -d '\r' <"$work/sim.out" 2>/dev/null; }
# start_sim <touch-delay-ms>: the screen runs in the background.
start_sim() {
  rm -f "$work/sim.out"
  wine "$calsim" "$1" >"$work/sim.out" 2>"$work/sim.err" </dev/null &
  sim_pid=$!
}
wait_sim() {
  for _ in $(seq 200); do
    sim_out | grep -q '^ended ' && return 0
    sleep 0.1
  done
  return 1
}
commands() { sim_out | sed -n 's/^command //p'; }
count() { grep -c -x -- "$1" || true; }

screen_size="$(ui screen | sed -n 's/^screen //p')"
echo "screen: $screen_size"

# Escape: the frame waits at target 1; the screen covers the whole screen
# without a caption, and Esc ends it with one reset and no result dialog.
start_sim 60000
out="$(ui wait 触摸校准 15000 sleep 300 wait 触摸校准 0 key 触摸校准 esc gone 触摸校准 10000 wait 触摸校准设置 500)"
echo "$out"
expect "the screen opens full-screen without a caption, layered" \
  grep -qx "window 触摸校准 0 0 ${screen_size// / } caption=0 layered=1 visible=1" <<<"$out"
expect "Escape closes the screen" grep -qx "gone 触摸校准 1" <<<"$out"
expect "no result dialog" grep -qx "missing 触摸校准设置" <<<"$out"
expect "the program saw the screen end" wait_sim
commands
expect "the start command went out first" test "$(commands | head -n1)" = "FC 01 00 00 00 00 00 00 00"
expect "the frame got exactly one reset" test "$(commands | count "FC 01 06 00 00 00 00 00 00")" -eq 1
wait "$sim_pid" 2>/dev/null

# A whole run: answers with the targets in sixteenths, the result dialog with
# its texts; Esc and Enter do not close it, "是" keeps the calibration.
start_sim 200
out="$(ui wait 触摸校准设置 20000 texts 触摸校准设置 key 触摸校准设置 esc key 触摸校准设置 enter sleep 500 \
  wait 触摸校准设置 0 texts 触摸校准设置 click 触摸校准设置 1000 gone 触摸校准设置 5000 gone 触摸校准 5000)"
echo "$out"
expect "the result dialog shows the accuracy" grep -qx "text 1005 校准精度: 98% " <<<"$out"
expect "... and the question" grep -qx "text 1006 保存校准结果吗？" <<<"$out"
expect "... and counts down on No" grep -q "^text 1001 否 = [0-9]" <<<"$out"
expect "Esc and Enter leave it open" test "$(grep -c "^window 触摸校准设置 " <<<"$out")" -eq 2
expect "是 closes it and the screen" grep -qx "gone 触摸校准 1" <<<"$out"
expect "the program saw the screen end" wait_sim
commands
expect "the answers carry the targets in sixteenths" test "$(commands | sed -n '2,6p' | cut -d' ' -f3,5,9 | tr '\n' '|')" \
  = "01 02 02|02 0E 02|03 0E 0E|04 02 0E|05 00 00|"
expect "keeping sends nothing after the check answer" test "$(commands | wc -l)" -eq 6
wait "$sim_pid" 2>/dev/null

echo "wine_calset took $((SECONDS - started)) s"
smoke_summary
