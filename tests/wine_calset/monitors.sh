#!/usr/bin/env bash
# The calibration screen on two monitors under wine: it covers the monitor
# that holds most of the window it was opened from (the main dialog), the
# primary one when that window lies on none, and its client area is exactly
# that monitor. Wine's X11 driver shows the heads of a Xinerama display as
# monitors when it is told not to use XRandR; Xvfb puts all its screens at
# 0,0, so the two monitors come from a nested Xephyr (screens side by side)
# on the session's Xvfb.
# The probe's waits for a window that must come (or go) are a minute (half a
# minute to go): they cost nothing when it does, and on a busy machine a new
# window has taken more than 15 s. Checks that something does not happen keep
# their short settle times.
# Usage: monitors.sh <ui_probe.exe> <calset_sim.exe>
set -uo pipefail
probe="$1"
calsim="$2"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
work="$WINE_STATE/monitors"
rm -rf "$work"
mkdir -p "$work"
started=$SECONDS
x11='HKCU\Software\Wine\X11 Driver'

ui() { wine "$probe" "$@" 2>/dev/null </dev/null | tr -d '\r'; }
restart_wine() { wine_env_restart_server; }
xephyr_pid=""
finish() {
  # The prefix and the display go back to what the other tests expect.
  wine reg delete "$x11" /v UseXRandR /f >/dev/null 2>&1
  restart_wine
  [ -n "$xephyr_pid" ] && kill "$xephyr_pid" 2>/dev/null
}
trap finish EXIT

setsid Xephyr -displayfd 3 -screen 1280x1024+0+0 -screen 1024x768+1280+0 +xinerama -nolisten tcp \
  3>"$work/display" >"$work/xephyr.log" 2>&1 </dev/null &
xephyr_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
expect "Xephyr starts on the session's display" test -s "$work/display" || { cat "$work/xephyr.log"; smoke_summary; exit 1; }
restart_wine
export DISPLAY=":$(head -n1 "$work/display")"
wine reg add "$x11" /v UseXRandR /t REG_SZ /d N /f >/dev/null 2>&1
restart_wine

out="$(ui monitors)"
echo "$out"
expect "wine sees two monitors side by side" \
  test "$(tr '\n' ';' <<<"$out")" = "monitors 2;monitor 0 0 1280 1024;monitor 1280 0 1024 768;"

# cal_at <x> <y> <expected monitor "x y w h">: the screen opened from a window at x,y (300 x 200).
cal_at() {
  wine "$calsim" cal-at "$1" "$2" 60000 >"$work/sim.out" 2>"$work/sim.err" </dev/null &
  local sim=$!
  out="$(ui wait 触摸校准 60000 sleep 300 client 触摸校准 monitor 触摸校准 key 触摸校准 esc gone 触摸校准 30000)"
  echo "$out"
  wait "$sim" 2>/dev/null
  expect "opened from $1,$2: the client area is the monitor $3" grep -qx "client $3" <<<"$out"
  expect "opened from $1,$2: closed by Escape" grep -qx "gone 触摸校准 1" <<<"$out"
}
cal_at 1400 100 "1280 0 1024 768"   # on the second monitor
cal_at 1200 100 "1280 0 1024 768"   # across both, mostly on the second
cal_at 1100 100 "0 0 1280 1024"     # across both, mostly on the first
cal_at 5000 5000 "0 0 1280 1024"    # off-screen: the primary one

echo "wine_calset_monitors took $((SECONDS - started)) s"
smoke_summary
