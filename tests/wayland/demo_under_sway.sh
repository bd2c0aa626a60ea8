#!/usr/bin/env bash
# The demo under headless sway with two outputs, as an unprivileged user.
#   demo_under_sway.sh wayland|xcb DEMO VPOINTER   one pass on that Qt platform:
#     window, link, calibration on the main window's output with its geometry,
#     a click per target, Escape's reset, a second start, -close
#   demo_under_sway.sh tray DEMO VPOINTER          "-s" on a bare compositor
#     (the window stays shown), then with sway's bar as tray host on a session
#     bus (the icon is registered, a click on it shows the window)
# Exit 0 passed, 1 failed, 77 skipped (the reason on stdout).
set -u
mode=$1 demo=$(readlink -f "$2") vpointer=$(readlink -f "$3")

case "$mode" in
  wayland | xcb) qpa=$mode ;;
  tray) qpa=wayland ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac

skip() { echo "SKIP: $*"; exit 77; }
for tool in sway swaymsg jq wtype setpriv setsid; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps/wayland.list)"
done
[ "$mode" != xcb ] || command -v Xwayland >/dev/null || skip "Xwayland is not installed"
[ "$mode" != tray ] || command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"

# sway refuses to run as root: the compositor and the demo run as nobody.
as=()
user=$(id -un)
if [ "$(id -u)" = 0 ]; then
  as=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
  user=nobody
fi
"${as[@]}" test -x "$demo" || skip "$demo is not readable and executable by $user"

work=$(mktemp -d /tmp/tessaron-sway.XXXXXX)
chmod 755 "$work"
run=$work/run
out=$work/out  # what the demo's starts write: their logs, ids and exit codes
mkdir -m 700 "$run" "$work/home" "$out"
[ "$user" = "$(id -un)" ] || chown "$user:" "$run" "$work/home" "$out"

group=""
cleanup() {
  [ -n "$group" ] && kill -TERM -- "-$group" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -n "${sock:-}" ] && echo "windows: $(sm -r -t get_tree 2>/dev/null | jq -c '[.. | objects | select(.type == "con" or .type == "floating_con") | select(.name != null) | .name]')"
  for f in "$work"/*.log "$out"/*.log; do [ -f "$f" ] && { echo "---- $(basename "$f")"; tail -n 40 "$f"; }; done
  exit 1
}
ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
# Waits up to 20 s (a failure guard only) for a command to succeed.
waitfor() {
  local i
  for ((i = 0; i < 400; i++)); do "$@" && return 0; sleep 0.05; done
  return 1
}

# ---- the compositor ----------------------------------------------------------------
start_sway() {  # $1: with_bar (1) or bare (0)
  local config=$work/sway-$1.config
  {
    echo "output HEADLESS-1 resolution 1280x720 position 0 0"
    echo "output HEADLESS-2 resolution 1600x900 position 1280 0"
    echo "xwayland enable"
    if [ "$1" = 1 ]; then
      echo "bar {"
      echo "  output HEADLESS-1"
      echo "  position top"
      echo "  tray_output *"
      echo "  status_command while :; do echo; sleep 3600; done"
      echo "}"
    fi
  } >"$config"
  chmod 644 "$config"
  local envs=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$run"
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman)
  if [ "$1" = 1 ]; then
    setsid "${as[@]}" "${envs[@]}" dbus-run-session -- sway -c "$config" >"$work/sway.log" 2>&1 &
  else
    setsid "${as[@]}" "${envs[@]}" DBUS_SESSION_BUS_ADDRESS=disabled: sway -c "$config" >"$work/sway.log" 2>&1 &
  fi
  group=$!
  local t0
  t0=$(date +%s%N)
  waitfor sh -c "ls '$run'/sway-ipc.*.sock >/dev/null 2>&1" || skip "sway did not start: $(tail -n 3 "$work/sway.log")"
  sock=$(ls "$run"/sway-ipc.*.sock)
  waitfor test -S "$run/wayland-1" || skip "sway offers no Wayland socket"
  echo "compositor ready after $(ms "$t0") ms"
  sm create_output >/dev/null || fail "swaymsg create_output"
  waitfor two_outputs || fail "the second output did not come"
}
stop_sway() {
  kill -TERM -- "-$group" 2>/dev/null
  wait "$group" 2>/dev/null
  group=""
  rm -f "$run"/sway-ipc.*
}
sm() { "${as[@]}" env SWAYSOCK="$sock" swaymsg "$@"; }
client() { "${as[@]}" env XDG_RUNTIME_DIR="$run" WAYLAND_DISPLAY=wayland-1 "$@"; }
keys() { client wtype -s 300 "$@"; }  # the pause first: wtype's first key is lost without it
click() {
  echo "$(date +%T.%3N) click $*" >>"$work/clicks.log"
  client "$vpointer" 2880 900 "$@" >>"$work/vpointer.log" 2>&1 || fail "the virtual pointer: $(tail -n 1 "$work/vpointer.log")"
}

# "output x y w h fullscreen" of each window titled exactly $1
win() {
  sm -r -t get_tree | jq -r --arg t "$1" '.nodes[] | .name as $o | .. | objects
    | select((.type == "con" or .type == "floating_con") and .name == $t)
    | "\($o) \(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height) \(.fullscreen_mode)"'
}
# "output title" of each full-screen window
fullscreen() {
  sm -r -t get_tree | jq -r '.nodes[] | .name as $o | .. | objects
    | select((.type == "con" or .type == "floating_con") and .fullscreen_mode == 1) | "\($o) \(.name)"'
}
shown() { [ -n "$(win Tessaron)" ]; }
# A click on the main window's "&Calibration" (255,100 75x41 in the window).
click_calibration() {
  local at
  at=$(sm -r -t get_tree | jq -r '[.. | objects | select((.type == "con" or .type == "floating_con")
    and .name == "Tessaron")] | first | "\(.rect.x + .window_rect.x + 292),\(.rect.y + .window_rect.y + 120)"')
  click left "$at"
  # A click can be lost on its way through the compositor (seen once in six
  # runs, with XWayland): when no calibration has come up after 5 s, the
  # button is clicked once more. The waits after this still judge the run.
  local i
  for ((i = 0; i < 100; i++)); do calibrating && return 0; sleep 0.05; done
  click left "$at"
}
hidden() { ! shown; }
two_outputs() { [ "$(sm -r -t get_outputs | jq length)" = 2 ]; }
on_output2() { win Tessaron | grep -q '^HEADLESS-2 '; }
on_output() { win Tessaron | grep -q "^$1 "; }
more_of() { [ "$(count 1 "$1")" -ge "$2" ]; }
# The result dialog shares the calibration screen's title; it is the one not full-screen.
result_shown() { sm -r -t get_tree | jq -e '[.. | objects | select(.type == "con" or .type == "floating_con")
  | select(.name == "Quintor" and .fullscreen_mode == 0)] | length > 0' >/dev/null; }
result_gone() { ! result_shown; }
calibrating() { [ -n "$(fullscreen)" ]; }
# The pixel at X,Y of the whole layout, as "red green blue".
pixel_at() { client grim -g "$1,$2 1x1" -t ppm - | tail -c 3 | od -An -tu1 | xargs; }
# The calibration layer is drawn at X,Y: half transparent, the compositor
# shows its blue over what is behind it (black behind a full-screen window),
# not the full blue. A click before the layer is on the screen reaches
# whatever was there before it.
layer_drawn() {
  local red green blue
  read -r red green blue <<<"$(pixel_at "$1" "$2")"
  [ "${blue:-255}" -lt 200 ] && [ "${blue:-0}" -gt 60 ] && [ "${red:-255}" -lt 40 ]
}
not_calibrating() { ! calibrating; }
has_bar() { sm -r -t get_bar_config | jq -e 'length > 0' >/dev/null; }
more_resets() { [ "$(count 1 "frame received: 01 06")" -gt "$resets" ]; }

# ---- the demo ------------------------------------------------------------------------
cat >"$work/launch.sh" <<LAUNCH
#!/bin/sh
# launch.sh N ARGS...: start N of the demo, through sway so that it gets the
# compositor's environment (WAYLAND_DISPLAY, DISPLAY, the session bus).
n=\$1; shift
cd "$work/home"
echo "\$DBUS_SESSION_BUS_ADDRESS" > "$out/bus"
QT_QPA_PLATFORM=$qpa QT_LOGGING_RULES='tessaron.*=true' \\
  QT_MESSAGE_PATTERN='%{time h:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}' "$demo" "\$@" >"$out/demo-\$n.log" 2>&1 &
echo \$! > "$out/demo-\$n.pid"
wait \$!
echo \$? > "$out/demo-\$n.rc"
LAUNCH
chmod 755 "$work/launch.sh"
launch() { sm exec "$work/launch.sh $*" >/dev/null; }
logged() { grep -q -- "$2" "$out/demo-$1.log" 2>/dev/null; }
count() { grep -c -- "$2" "$out/demo-$1.log" 2>/dev/null; }
ended() { [ -f "$out/demo-$1.rc" ]; }

# The demo's log since mark_run, and the lines in it that match $1.
mark_run() { from=$(wc -l <"$out/demo-1.log"); }
since_run() { tail -n "+$((from + 1))" "$out/demo-1.log"; }
more_since() { [ "$(since_run | grep -c -- "$1")" -ge "$2" ]; }
from=0

# calibration_run OUTPUT X Y WIDTH HEIGHT: one calibration on that output,
# from the click on its button (unless one is up already) to the result
# dialog declined with Escape. On a fault: $why and status 1.
calibration_run() {
  local output=$1 ox=$2 oy=$3 ow=$4 oh=$5 clicks=0 point answer geometry
  if ! calibrating; then
    sm "[title=\"^Tessaron\$\"] move container to output $output" >/dev/null
    sm '[title="^Tessaron$"] focus' >/dev/null
    waitfor on_output "$output" || fail "the window did not move to $output: $(win Tessaron)"
    mark_run
    click_calibration
    waitfor calibrating || { why="no calibration on $output"; return 1; }
    where=$(fullscreen)
    [ "${where%% *}" = "$output" ] || fail "the calibration is on ${where%% *}, the main window on $output"
    waitfor layer_drawn "$((ox + 100))" "$((oy + oh / 2))" ||
      { why="$output: the calibration layer was never drawn"; return 1; }
  fi
  # The frame asks for the first target with its begin notice; each click
  # then answers the target shown, and the fourth brings the check.
  waitfor more_since "CAL_STEP1" 1 || { why="$output: the first target was never asked for"; return 1; }
  for point in "$((ox + ow / 8)),$((oy + oh / 8))" "$((ox + ow * 7 / 8)),$((oy + oh / 8))" \
    "$((ox + ow * 7 / 8)),$((oy + oh * 7 / 8))" "$((ox + ow / 8)),$((oy + oh * 7 / 8))"; do
    clicks=$((clicks + 1))
    # The frame takes a touch for the target it asked for only once the
    # program has answered that target: a click before the answer has
    # arrived (a busy machine) is a touch with nothing to release.
    waitfor more_since "frame received: 01 0$clicks" 1 || { why="$output: target $clicks was never answered"; return 1; }
    click left "$point"
    [ "$clicks" -lt 4 ] || break
    waitfor more_since "CAL_STEP$((clicks + 1))" 1 || { why="$output: no step notice after the click at $point"; return 1; }
  done
  waitfor more_since "frame received: 01 05" 1 || { why="$output: no check answer"; return 1; }
  answer=$(since_run | grep -o "frame received: 01 05.*" | tail -n 1 | sed 's/frame received: //')
  geometry=$(geometry_of "$answer")
  echo "check answer on $output: $answer -> start, size, desktop: $geometry"
  [ "$geometry" = "$ox $oy $ow $oh 2880 900" ] ||
    fail "the check answer carries $geometry, $output is $ox $oy $ow $oh in 2880 x 900"
  resets=$(count 1 "frame received: 01 06")
  # The result dialog: Escape declines, which is a reset.
  waitfor result_shown || fail "$output: no result dialog"
  keys -k Escape
  waitfor more_resets || fail "$output: declining the result sent no reset"
  waitfor result_gone || fail "$output: the result dialog stayed"
}

check_close_leaves_nothing() {  # $1: the running demo's number, $2 the number for -close
  launch "$2" -close
  waitfor ended "$2" || fail "-close did not end"
  [ "$(cat "$out/demo-$2.rc")" = 0 ] || fail "-close ended with $(cat "$out/demo-$2.rc")"
  waitfor ended "$1" || fail "the running demo did not end at -close"
  [ "$(cat "$out/demo-$1.rc")" = 0 ] || fail "the demo ended with $(cat "$out/demo-$1.rc")"
  left=$(ls "$run" | grep -i tessaron)
  [ -z "$left" ] || fail "left behind in the runtime folder: $left"
}

# The geometry in a check answer's logged bytes 1..15: six little-endian
# 16-bit values from byte 3 on.
geometry_of() {
  local -a b
  read -r -a b <<<"$1"
  local out="" i
  for ((i = 2; i < 14; i += 2)); do out+="$((16#${b[i + 1]} * 256 + 16#${b[i]})) "; done
  echo "${out% }"
}


if [ "$mode" = tray ]; then
  # ---- no tray host: a hidden start stays shown and says why -----------------------
  start_sway 0
  launch 1 -s
  waitfor shown || fail "-s without a tray host: no window"
  waitfor logged 1 "No notification area" || fail "-s without a tray host: no word why the window stays"
  if logged 1 systemTrayWindowChanged; then fail "Qt's tray warning at start"; fi
  echo "bare compositor: -s shows the window and says: $(grep -o 'No notification area.*' "$out/demo-1.log")"
  check_close_leaves_nothing 1 2
  stop_sway

  # ---- sway's bar as tray host on a session bus -------------------------------------
  start_sway 1
  waitfor has_bar || fail "no bar"
  sleep 1  # swaybar registers its tray host at its start; nothing to wait on from here
  launch 3 -s
  waitfor logged 3 "frame received" || fail "no link with a tray host"
  if shown; then fail "-s with a tray host showed the window"; fi
  bus=$(cat "$out/bus")
  items=$("${as[@]}" env DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --print-reply \
    --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems 2>&1)
  echo "$items" | grep -q StatusNotifierItem || fail "no tray icon registered: $items"
  # The bar is at the top of HEADLESS-1; the only icon sits at its right end.
  bar_h=$(sm -r -t get_workspaces | jq '[.[] | select(.output == "HEADLESS-1") | .rect.y] | first')
  [ "${bar_h:-0}" -gt 0 ] || fail "the bar takes no room"
  click left "1272,$((bar_h / 2))"
  waitfor shown || fail "a click on the tray icon did not show the window"
  echo "tray host: icon registered, a click on it showed the window"
  # With a tray, the close button hides the window to it.
  sm '[title="^Tessaron$"] kill' >/dev/null
  waitfor hidden || fail "the close button did not hide the window"
  ended 3 && fail "the close button ended the demo although a tray host is there"
  # The icon's menu, as a tray host reads and clicks it (dbusmenu): "Show".
  item=$(echo "$items" | grep -o '"[^"]*StatusNotifierItem[^"]*"' | head -n 1 | tr -d '"')
  service=${item%%/*} path=/${item#*/}
  busctl() { "${as[@]}" env DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --print-reply --dest="$service" "$@"; }
  menu=$(busctl "$path" org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem string:Menu |
    grep -o 'object path "[^"]*"' | cut -d'"' -f2)
  [ -n "$menu" ] || fail "the tray icon offers no menu"
  layout=$(busctl "$menu" com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:)
  labels=$(echo "$layout" | grep -A1 '"label"' | grep -o 'string "[^"]*"' | cut -d'"' -f2 | grep -v '^label$' | tr '\n' '|')
  echo "tray menu: $labels"
  show_id=$(echo "$layout" | grep -B12 -E 'string "&?Show"' | grep -o 'int32 [0-9]*' | tail -n 1 | cut -d' ' -f2)
  [ -n "$show_id" ] || fail "no Show in the tray menu: $labels"
  busctl "$menu" com.canonical.dbusmenu.Event int32:"$show_id" string:clicked variant:int32:0 uint32:0 >/dev/null ||
    fail "the menu took no click"
  waitfor shown || fail "the menu's Show did not show the window"
  echo "tray menu: Show showed the window"
  check_close_leaves_nothing 3 4
  echo "PASS tray"
  exit 0
fi

# ---- one pass on native Wayland or through Xwayland ---------------------------------------
start_sway 0
t0=$(date +%s%N)
launch 1
waitfor shown || fail "no main window"
echo "time to window: $(ms "$t0") ms ($qpa)"
waitfor logged 1 "frame received" || fail "the frame never heard from the program"
echo "time to link: $(ms "$t0") ms (the demo plugs its frame in 1 s after start)"
if logged 1 systemTrayWindowChanged; then fail "Qt's tray warning at start"; fi

# The main window on the second output; the calibration must follow it.
sm '[title="^Tessaron$"] move container to output HEADLESS-2' >/dev/null
sm '[title="^Tessaron$"] focus' >/dev/null
waitfor on_output2 || fail "the window did not move: $(win Tessaron)"
click_calibration
waitfor calibrating || fail "no full-screen calibration after a click on its button"
where=$(fullscreen)
[ "${where%% *}" = HEADLESS-2 ] || fail "the calibration is on ${where%% *}, the main window on HEADLESS-2"
echo "calibration full-screen on $where"
waitfor layer_drawn 1380 450 || fail "the calibration layer is not half-transparent blue: $(pixel_at 1380 450)"
echo "calibration layer pixel at 1380,450 (red green blue): $(pixel_at 1380 450)"

if [ "$qpa" = xcb ]; then
  # sway 1.7 ends with a segmentation fault when the virtual pointer clicks
  # on a full-screen Xwayland window, so through Xwayland the run ends here
  # with Escape; the geometry is checked on native Wayland.
  resets=$(count 1 "frame received: 01 06")
  keys -k Escape
  waitfor more_resets || fail "Escape sent no reset"
  waitfor not_calibrating || fail "the calibration stayed after Escape"
  echo "Escape sent the reset"
else
  # The run on HEADLESS-2, then one more on HEADLESS-1: a click per target
  # (one eighth in from each corner), and the check answer must carry the
  # geometry of the output that holds the main window. A run has 30 s; on a
  # machine busy enough that the clicks take longer, the run ends by itself
  # (its trace says so) and is taken again, three times at most. A fault that
  # stops every run still fails.
  for run_on in "HEADLESS-2 1280 0 1600 900" "HEADLESS-1 0 0 1280 720"; do
    read -r output ox oy ow oh <<<"$run_on"
    for attempt in 1 2 3; do
      calibration_run "$output" "$ox" "$oy" "$ow" "$oh" && break
      waitfor not_calibrating || fail "$why; the calibration screen stayed"
      more_since "Calibration timed out" 1 && [ "$attempt" -lt 3 ] || fail "$why"
      echo "$output: the run ran out of its 30 s on this busy machine ($why); once more. The run and its clicks:"
      since_run | grep -E "CAL_|touch at|timed out|frame received: 01" | sed 's/^/  /'
      tail -n 4 "$work/clicks.log" | sed 's/^/  /'
    done
  done
fi

if [ "$qpa" = wayland ]; then
  # Again, and Escape on the calibration screen itself.
  resets=$(count 1 "frame received: 01 06")
  sm '[title="^Tessaron$"] focus' >/dev/null
  click_calibration
  waitfor calibrating || fail "no calibration the second time"
  keys -k Escape
  waitfor more_resets || fail "Escape sent no reset"
  waitfor not_calibrating || fail "the calibration stayed after Escape"
  echo "Escape sent the reset"
fi

# A second start shows the running instance's window and ends.
launch 2
waitfor ended 2 || fail "the second start did not end"
[ "$(cat "$out/demo-2.rc")" = 0 ] || fail "the second start ended with $(cat "$out/demo-2.rc")"
[ "$(win Tessaron | wc -l)" = 1 ] || fail "not exactly one main window after a second start"
check_close_leaves_nothing 1 3
echo "PASS $qpa"
