#!/bin/bash
# The wine rig's run inside the guest's chroot of the host's root (started by
# guest-init.sh): Xvfb, the prefix made on the host, the frame plugged, the
# real Tessaron.exe started, and the rig driver (one wine process) working
# through the scenario. The driver asks this shell for the frame's side of it
# (unplug, a replug as another firmware release) by request files in /run/rig.
# Everything the host judges goes to the console as "RIG ..." lines: the
# driver's findings, the gadget's log of every report, the tool's log.
#   guest-run.sh WORK TOOL DRIVER SCENARIO WINE_ENV REPLUG_RELEASE LINK_PROBE [link|all]
# "link" ends after the link probe (no GUI part).
set -u
work="$1" tool="$2" driver="$3" scenario="$4" replug_release="$6" link_probe="$7" scope="${8:-all}"
source "$5"
say() { echo "RIG $*"; }
up() { cut -d' ' -f1 /proc/uptime; }
gadget_dir=/sys/kernel/config/usb_gadget/tessaron-frame

# The prefix was made on the host (slot 0's); here it sits in the guest's
# writable layer. One session only: no slot is taken.
wine_env_init "$work/state/slot0" whole
export WINEDEBUG=-all
setsid Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp >/tmp/xvfb.log 2>&1 </dev/null &
export DISPLAY=:7
for _ in $(seq 300); do [ -e /tmp/.X11-unix/X7 ] && break; sleep 0.1; done
[ -e /tmp/.X11-unix/X7 ] || { say "CHECK setup FAIL Xvfb did not start: $(tail -n 2 /tmp/xvfb.log)"; exit 1; }
wineserver -p >/tmp/wineserver.log 2>&1
say "FIGURE xvfb-and-server $(up)"

# The frame is there before the tool starts: the tool links at once.
"$RIG_GADGET" plug || { say "CHECK setup FAIL the gadget did not bind"; exit 1; }
say "EVENT plug $(up) $(cat "$gadget_dir/bcdDevice")"

# Requests of the driver: unplug, replug (as release $replug_release).
serve_requests() {
  while :; do
    for req in /run/rig/req-*; do
      [ -e "$req" ] || continue
      name="${req#/run/rig/req-}"
      rm -f "$req"
      case "$name" in
        unplug)
          "$RIG_GADGET" unplug
          say "EVENT unplug $(up)" ;;
        replug)
          # Another firmware generation: the frame's model answers as it too.
          kill "$(cat /run/rig/serve.pid)" 2>/dev/null
          echo "$replug_release" >"$gadget_dir/bcdDevice"
          "$RIG_GADGET" serve "$RIG_FRAME_LOG" --release "$replug_release" --touch-delay 1000 &
          echo $! >/run/rig/serve.pid
          "$RIG_GADGET" plug
          say "EVENT plug $(up) $(cat "$gadget_dir/bcdDevice")" ;;
        after-link-probe)
          # The driver holds the desktop while the link probe runs; it goes on
          # once the probe has ended.
          while [ ! -e /run/rig/link-probe-ended ]; do sleep 0.2; done ;;
        start-tool)
          # The driver has the desktop up and holds it: the tool starts now.
          say "FIGURE desktop-up $(up)"
          say "EVENT tool-started $(up)"
          WINEDEBUG=err+all,warn+hid wine "$tool" -n >/tmp/tool.out 2>/tmp/tool.err </dev/null &
          ;;
        *) say "EVENT unknown-request $name" ;;
      esac
      : >"/run/rig/done-$name"
    done
    sleep 0.1
  done
}
serve_requests &
requests=$!

# A heartbeat: what the frame has seen and which wine processes run, with the
# kernel's wait channel of each thread of the tool, so that a hang says where.
heartbeat() {
  while sleep 30; do
    say "HEARTBEAT $(up) rx $(grep -c '^rx ' "$RIG_FRAME_LOG") tx $(grep -c '^tx ' "$RIG_FRAME_LOG")" \
      "last $(tail -n 1 "$RIG_FRAME_LOG" | cut -c1-40)"
    for p in $(pgrep -f 'Tessaron.exe'); do
      for t in /proc/$p/task/*; do
        echo "RIG THREAD $p $(cat "$t/comm" 2>/dev/null) $(cat "$t/wchan" 2>/dev/null) $(cut -d' ' -f3 "$t/stat" 2>/dev/null)"
      done
    done
    tail -n 3 /tmp/tool.err 2>/dev/null | cut -c1-160 | sed 's/^/RIG TOOL-ERR /'
    say "PROCS $(ps -eo comm= | grep -E '\.exe|wine' | sort | uniq -c | tr -s ' \n' ' ')"
    say "ARGS $(ps -eo args= | grep -E '\.exe' | grep -v grep | cut -c1-90 | tr '\n' ';')"
  done
}
heartbeat &
beats=$!

# The desktop's explorer.exe, started here before any window program. The
# first process that makes a window otherwise starts it and waits only 10 s
# for it; under software emulation explorer takes longer, so wine makes the
# desktop window without it, with no display driver, and the late explorer
# finds its desktop taken and ends: every window then fails with "The explorer
# process failed to start". It comes up beside the link probe (the guest has
# two processors; the probe makes no window). By its full path: a bare name
# has wine run it through start.exe, one more process to start and keep.
#
# One driver process does the rest: it waits until explorer has loaded the
# display driver, makes a window of its own (it stays on the desktop for the
# whole run), waits for the link probe to end, asks this shell to start the
# tool, and works through the scenario. It starts beside explorer: the
# server closes a desktop a second after its last process other than
# explorer's has gone, so with the probe as its only user (a slow run, where
# explorer was up before the probe ended) the desktop went with the probe,
# and the driver's first window then found none.
# The session's services (wine's HID bus driver among them) are started by
# whichever of these three processes comes first, and write to its standard
# error: each of them keeps the bus driver's warnings, for when no frame shows.
session_debug=err+all,warn+plugplay
if [ "$scope" != link ]; then
  desktop_asked="$(up)"
  WINEDEBUG=$session_debug wine 'C:\windows\explorer.exe' /desktop >/tmp/explorer.out 2>/tmp/explorer.err </dev/null &
  { printf 'wait-desktop 480\nmake-window\nrequest after-link-probe 900\nrequest start-tool 60\n'; cat "$scenario"; } \
    >/tmp/scenario.txt
  : >/tmp/driver.out
  # The driver's lines reach the console as they come: a hang shows how far it got.
  tail -n +1 -f /tmp/driver.out | sed -u 's/\r$//; s/^/RIG DRV /' &
  echoer=$!
  ( WINEDEBUG=$session_debug wine "$driver" /tmp/scenario.txt >/tmp/driver.out 2>/tmp/driver.err </dev/null
    echo $? >/tmp/driver.rc ) &
  driver_run=$!
fi

# The tool's own HID link in a console program (no display needed).
WINEDEBUG=$session_debug wine "$link_probe" >/tmp/link.out 2>/tmp/link.err </dev/null
say "LINK-EXIT $? $(up)"
# Wine's bus never listing the frame has been seen once in about ten runs, on
# a very busy host, and then for the whole session (a replug did not help).
# What the kernel, udev and the bus driver had then:
if ! tr -d '\r' </tmp/link.out | grep -q '^.* find col03 yes'; then
  for node in /sys/class/hidraw/*; do
    [ -e "$node" ] || { say "LOST no hidraw node"; continue; }
    say "LOST $(basename "$node") $(grep -h '^HID_ID=\|^HID_NAME=' "$node/device/uevent" | tr '\n' ' ')" \
      "udev: $(udevadm info -q property -n "/dev/$(basename "$node")" 2>&1 | grep -E '^(USEC_INITIALIZED|DEVNAME)=' | tr '\n' ' ')"
  done
  say "LOST hidraw held by: $(ls -l /proc/[0-9]*/fd 2>/dev/null | grep -c hidraw) descriptors"
  for p in $(pgrep -f winedevice.exe); do
    fds="$(ls -l "/proc/$p/fd" 2>/dev/null)"
    say "LOST winedevice $p: $(grep -c hidraw <<<"$fds") hidraw, $(grep -c socket <<<"$fds") sockets, threads $(ls "/proc/$p/task" | wc -l)"
  done
  grep -h -v -E 'multiarch|dpkg --add|wine32:i386|winemenubuilder' /tmp/link.err /tmp/explorer.err /tmp/driver.err |
    grep -i -E 'plugplay|bus|udev|hid' | tail -n 30 | cut -c1-200 | sed 's/^/RIG LOST-ERR /'
fi
: >/run/rig/link-probe-ended
# Where the session's start went: the processor seconds of each wine process so far.
cpu() { say "CPU $1 $(ps -eo times=,comm= | awk '$2 ~ /\.exe$|^wine/ { printf "%s %ss; ", $2, $1 }')"; }
cpu after-link-probe
tr -d '\r' </tmp/link.out | sed 's/^/RIG LINK /'
if [ "$scope" = link ]; then
  kill "$requests" "$beats" 2>/dev/null
  sed 's/^/RIG FRAME /' "$RIG_FRAME_LOG"
  say "RUN-END $(up)"
  exit 0
fi

wait "$driver_run"
rc="$(cat /tmp/driver.rc 2>/dev/null || echo '?')"
sleep 1
cpu after-scenario
kill "$echoer" "$requests" "$beats" 2>/dev/null
say "DRIVER-EXIT $rc"
say "FIGURE desktop asked $desktop_asked"
if ! grep -q 'ok make-window' /tmp/driver.out; then
  say "CHECK setup FAIL no window could be made: explorer $(pgrep -f explorer.exe >/dev/null && echo running || echo gone)"
  grep -v -E 'multiarch|dpkg --add|wine32:i386|winemenubuilder' /tmp/explorer.err /tmp/driver.err | tail -n 40 |
    cut -c1-220 | sed 's/^/RIG DESKTOP-ERR /'
fi
# The frame's side: every report received (rx) and sent (tx), on the guest's clock.
sed 's/^/RIG FRAME /' "$RIG_FRAME_LOG"
for f in "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log; do
  [ -f "$f" ] && tr -d '\r' <"$f" | sed 's/^/RIG LOG /'
done
tail -n 5 /tmp/driver.err | sed 's/^/RIG DRIVER-ERR /'
tail -n 20 /tmp/tool.err | cut -c1-200 | sed 's/^/RIG TOOL-ERR /'
say "RUN-END $(up)"
