#!/usr/bin/env bash
# The calibration screen and its result dialog under wine, over a simulated
# frame; windows are inspected and worked by the ui probe.
# The probe's waits for a window that must come (or go) are a minute (half a
# minute to go): they cost nothing when it does, and on a busy machine a new
# window has taken more than 15 s. Checks that something does not happen keep
# their short settle times.
# Usage: smoke.sh <ui_probe.exe> <calset_sim.exe>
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
# start_sim <mode> [arg]: the test program runs in the background.
start_sim() {
  rm -f "$work/sim.out"
  wine "$calsim" "$@" >"$work/sim.out" 2>"$work/sim.err" </dev/null &
  sim_pid=$!
}
wait_sim() {
  for _ in $(seq 200); do
    sim_out | grep -q '^ended ' && return 0
    sleep 0.1
  done
  return 1
}
# loaded N: the settings dialog has ended N loads of its values (one when it
# is made, one when it is shown); its controls show them.
loaded() { [ "$(sim_out | grep -c '^loaded 1')" -ge "$1" ]; }
commands() { sim_out | sed -n 's/^command //p'; }
count() { grep -c -x -- "$1" || true; }

screen_size="$(ui screen | sed -n 's/^screen //p')"
echo "screen: $screen_size"

# Escape: the frame waits at target 1; the screen covers the whole screen
# without a caption, and Esc ends it with one reset and no result dialog.
start_sim cal 60000
out="$(ui wait 触摸校准 60000 sleep 300 wait 触摸校准 0 client 触摸校准 monitor 触摸校准 key 触摸校准 esc \
  gone 触摸校准 30000 wait 触摸校准设置 500)"
echo "$out"
expect "the screen opens full-screen without a caption, layered" \
  grep -qx "window 触摸校准 0 0 ${screen_size// / } caption=0 layered=1 visible=1" <<<"$out"
monitor="$(sed -n 's/^monitor //p' <<<"$out")"
echo "client area $(sed -n 's/^client //p' <<<"$out") on the monitor $monitor"
expect "its client area is exactly its monitor (no dialog frame)" grep -qx "client $monitor" <<<"$out"
expect "Escape closes the screen" grep -qx "gone 触摸校准 1" <<<"$out"
expect "no result dialog" grep -qx "missing 触摸校准设置" <<<"$out"
expect "the program saw the screen end" wait_sim
commands
expect "the start command went out first" test "$(commands | head -n1)" = "FC 01 00 00 00 00 00 00 00"
expect "the frame got exactly one reset" test "$(commands | count "FC 01 06 00 00 00 00 00 00")" -eq 1
wait "$sim_pid" 2>/dev/null

# A whole run: answers with the targets in sixteenths, the result dialog with
# its texts; Esc and Enter do not close it, "是" keeps the calibration.
start_sim cal 200
out="$(ui wait 触摸校准设置 60000 texts 触摸校准设置 key 触摸校准设置 esc key 触摸校准设置 enter sleep 500 \
  wait 触摸校准设置 0 texts 触摸校准设置 click 触摸校准设置 1000 gone 触摸校准设置 30000 gone 触摸校准 30000)"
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

# Escape on the screen while the result dialog is open answers it "否" at
# once (its own countdown would take 10 s) and sends the reset once. "At
# once" is read off the dialog's own countdown, which it shows until it goes,
# not off the clock: a busy machine holds the countdown back with the key.
start_sim cal 200
out="$(ui wait 触摸校准设置 60000 texts 触摸校准设置 key 触摸校准 esc last 触摸校准设置 1001 30000 gone 触摸校准 30000)"
echo "$out"
expect "the result dialog was still counting" grep -qE "^text 1001 否 = (10|9|8|7)$" <<<"$out"
expect "Escape answers the result dialog" grep -qx "gone 触摸校准设置 1" <<<"$out"
# The last count read while the dialog was up: from "last", or from "texts"
# just before the key when the dialog had gone by the first look after it.
left="$(grep -E '^(text|last) 1001 .' <<<"$out" | tail -n1 | cut -d' ' -f3-)"
expect "... before its countdown: most of it was left (last seen: ${left:-none})" grep -qE "^否 = (10|9|8|7|6|5)$" <<<"$left"
expect "... and closes the screen" grep -qx "gone 触摸校准 1" <<<"$out"
expect "the program saw the screen end" wait_sim
expect "one reset after the check answer" \
  test "$(commands | sed -n '6,$p' | cut -d' ' -f2,3 | tr '\n' '|')" = "01 05|01 06|"
wait "$sim_pid" 2>/dev/null

# The program's close (its thread's WM_QUIT) during a run: the screen goes,
# the reader ends first and the frame gets its reset once.
start_sim cal 60000
out="$(ui wait 触摸校准 60000 sleep 300 quit 触摸校准 gone 触摸校准 30000)"
echo "$out"
expect "the close ends the screen" grep -qx "gone 触摸校准 1" <<<"$out"
expect "the program saw the screen end" wait_sim
commands
expect "the frame got exactly one reset on the close" \
  test "$(commands | tr '\n' '|')" = "FC 01 00 00 00 00 00 00 00|FC 01 06 00 00 00 00 00 00|"
wait "$sim_pid" 2>/dev/null

# No answer: the result dialog counts down and closes as "否" by itself,
# and the screen sends the reset once.
start_sim cal 200
out="$(ui wait 触摸校准设置 60000 gone 触摸校准设置 60000 gone 触摸校准 30000)"
echo "$out"
expect "the result dialog closes by itself" grep -qx "gone 触摸校准设置 1" <<<"$out"
expect "the program saw the screen end" wait_sim
expect "the countdown's end sends one reset, after the check answer" \
  test "$(commands | sed -n '6,$p' | cut -d' ' -f2,3 | tr '\n' '|')" = "01 05|01 06|"
wait "$sim_pid" 2>/dev/null

# A frame of release 0x2004 cannot say whether touch is on: every slider and
# step button starts disabled; Cancel writes nothing.
start_sim set 2004
expect "release 0x2004: the values are loaded on initialisation and when shown" within 60 loaded 2
out="$(ui wait 服务程序设置 60000 enabled 服务程序设置 1044 enabled 服务程序设置 1045 \
  enabled 服务程序设置 1056 click 服务程序设置 1041 gone 服务程序设置 30000)"
echo "$out"
expect "release 0x2004: all disabled" test "$(grep '^enabled' <<<"$out" | tr '\n' '|')" \
  = "enabled 1044 0|enabled 1045 0|enabled 1056 0|"
expect "the program saw the dialog end" wait_sim
expect "... asked only 03 (twice: initialisation and show), never 07" \
  test "$(commands | cut -d' ' -f2 | tr '\n' ' ')" = "03 03 "
wait "$sim_pid" 2>/dev/null

# The settings dialog over a frame of release 0x3012: the values of the
# mouse key and the frame on the sliders; a faster double-click and OK ask
# for the log-off; "否" writes everything and leaves the restart marker.
reg_set() { wine reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null 2>&1; }
reg_get() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { print $3 }'; }
mouse='HKCU\Control Panel\Mouse'
runonce='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'
reg_set "$mouse" DoubleClickSpeed REG_SZ 480
reg_set "$mouse" DoubleClickHeight REG_SZ 40
# RunOnce exists on every Windows (and is not volatile): made here if the
# prefix lacks it, so that the marker never creates it as a volatile key.
wine reg add "$runonce" /f >/dev/null 2>&1
wine reg delete "$runonce" /v Velmira_restart /f >/dev/null 2>&1
start_sim set 3012
expect "release 0x3012: the values are loaded on initialisation and when shown" within 60 loaded 2
out="$(ui wait 服务程序设置 60000 texts 服务程序设置 pos 服务程序设置 1045 pos 服务程序设置 1046 \
  pos 服务程序设置 1047 pos 服务程序设置 1048 enabled 服务程序设置 1047 press 服务程序设置 1050 \
  pos 服务程序设置 1045 click 服务程序设置 1040 box 服务程序设置 现在重新启动计算机吗 60000 click . 7 \
  gone 服务程序设置 30000)"
echo "$out"
expect "the settings dialog shows its controls" grep -qx "text 1043 触摸有效" <<<"$out"
expect "speed 1100 - 480 and range 40 from the mouse key" \
  test "$(grep -E '^pos 104[56] ' <<<"$out" | head -n2 | tr '\n' '|')" = "pos 1045 620|pos 1046 40|"
expect "duration and range from the frame's reply to 03" \
  test "$(grep -E '^pos 104[78] ' <<<"$out" | tr '\n' '|')" = "pos 1047 1500|pos 1048 3|"
expect "the right-button controls are enabled" grep -qx "enabled 1047 1" <<<"$out"
expect "快 moves the speed by 50" grep -qx "pos 1045 670" <<<"$out"
expect "OK asks for the log-off" grep -qx "box 1" <<<"$out"
expect "the dialog closes after 否" grep -qx "gone 服务程序设置 1" <<<"$out"
expect "the program saw the dialog end with OK" wait_sim
commands
expect "loaded once on initialisation and once when shown (03, 07 each)" \
  test "$(commands | head -n4 | cut -d' ' -f2 | tr '\n' ' ')" = "03 07 03 07 "
expect "then 02 with duration and range, 04 on, 06 on" test "$(commands | sed -n '5,7p' | tr '\n' '|')" \
  = "FC 02 DC 05 00 00 03 03 00|FC 04 01 01 00 00 00 00 00|FC 06 01 00 00 00 00 00 00|"
expect "nothing is read again when the dialog hides" test "$(commands | wc -l)" -eq 7
expect "no log-off after 否" bash -c "! tr -d '\r' <'$work/sim.out' | grep -qx log-off"
expect "DoubleClickSpeed holds 1100 - 670" test "$(reg_get "$mouse" DoubleClickSpeed)" = 430
expect "the restart marker is set" test "$(reg_get "$runonce" Velmira_restart)" = RunOnce
wait "$sim_pid" 2>/dev/null
wine reg delete "$runonce" /v Velmira_restart /f >/dev/null 2>&1

# No frame: the error box comes once and the dialog closes without changes.
reg_set "$mouse" DoubleClickSpeed REG_SZ 480
start_sim set-none
out="$(ui box 服务程序设置 发生意外的错误 60000 click . 1 sleep 1500 box 服务程序设置 发生意外的错误 0)"
echo "$out"
expect "the error box comes" test "$(head -n1 <<<"$out")" = "box 1"
expect "... only once" test "$(sed -n 2p <<<"$out")" = "box 0"
expect "the dialog ends as Cancel" wait_sim
expect "... with nothing written" test "$(reg_get "$mouse" DoubleClickSpeed)" = 480
wait "$sim_pid" 2>/dev/null

echo "wine_calset took $((SECONDS - started)) s"
smoke_summary
