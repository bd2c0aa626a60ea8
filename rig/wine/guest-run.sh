#!/bin/bash
# The wine rig's run inside the guest's chroot of the host's root (started by
# guest-init.sh): Xvfb, the prefix made on the host, the frame plugged, the
# real Tessaron.exe started, and the rig driver (one wine process) working
# through the scenario. The driver asks this shell for the frame's side of it
# (unplug, a replug as another firmware release) by request files in /run/rig.
# Everything the host judges goes to the console as "RIG ..." lines: the
# driver's findings, the gadget's log of every report, the tool's log.
#   guest-run.sh WORK TOOL DRIVER SCENARIO WINE_ENV REPLUG_RELEASE
set -u
work="$1" tool="$2" driver="$3" scenario="$4" replug_release="$6"
source "$5"
say() { echo "RIG $*"; }
up() { cut -d' ' -f1 /proc/uptime; }
gadget_dir=/sys/kernel/config/usb_gadget/tessaron-frame

wine_env_init "$work/state"
# The prefix was made on the host; here it sits in the guest's writable layer.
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
          "$RIG_GADGET" serve "$RIG_FRAME_LOG" --release "$replug_release" &
          echo $! >/run/rig/serve.pid
          "$RIG_GADGET" plug
          say "EVENT plug $(up) $(cat "$gadget_dir/bcdDevice")" ;;
        *) say "EVENT unknown-request $name" ;;
      esac
      : >"/run/rig/done-$name"
    done
    sleep 0.1
  done
}
serve_requests &
requests=$!

started="$(up)"
wine "$tool" -n >/tmp/tool.out 2>/tmp/tool.err </dev/null &
say "EVENT tool-started $started"
: >/tmp/driver.out
# The driver's lines reach the console as they come: a hang shows how far it got.
tail -n +1 -f /tmp/driver.out | sed -u 's/\r$//; s/^/RIG DRV /' &
echoer=$!
wine "$driver" "$scenario" >/tmp/driver.out 2>/tmp/driver.err </dev/null
rc=$?
sleep 1
kill "$echoer" "$requests" 2>/dev/null
say "DRIVER-EXIT $rc"
# The frame's side: every report received (rx) and sent (tx), on the guest's clock.
sed 's/^/RIG FRAME /' "$RIG_FRAME_LOG"
for f in "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log; do
  [ -f "$f" ] && tr -d '\r' <"$f" | sed 's/^/RIG LOG /'
done
tail -n 5 /tmp/driver.err | sed 's/^/RIG DRIVER-ERR /'
say "RUN-END $(up)"
