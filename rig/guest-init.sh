#!/bin/busybox sh
# /init of the rig's guest: mount the kernel's file systems, load the USB
# gadget and HID modules, set up the frame gadget and its simulated frame,
# then run the link checks twice: without a device manager and with
# systemd-udevd running, and, given the program's udev rule, check the access
# tag it puts on the node; given the program, run its command line on the node. Every line for the host starts with "RIG ".
/bin/busybox --install -s
. /etc/rig-common.sh
rig_guest_start dummy_hcd configfs libcomposite usb_f_hid usbhid hid-generic
frame-gadget setup || fail "gadget set-up in configfs"
frame-gadget serve /run/frame.log &
say "READY $(cut -d' ' -f1 /proc/uptime)"

link-check plain /run/frame.log || say "EXIT plain $?"

/lib/systemd/systemd-udevd --daemon --resolve-names=never || fail "systemd-udevd did not start"
n=0
while [ ! -S /run/udev/control ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
[ -S /run/udev/control ] || fail "systemd-udevd did not open its control socket"
say "UDEVD $(cut -d' ' -f1 /proc/uptime)"
link-check udevd /run/frame.log || say "EXIT udevd $?"

# The udev rule the program installs (when the rig was given it): with udevd
# running, the frame's hiddev node carries the uaccess tag and the node of a
# frame of another vendor does not.
uaccess_node() {  # uaccess_node NAME yes|no
  if ! frame-gadget plug; then
    say "CHECK uaccess.$1 FAIL the gadget did not bind"
    uaccess_fails=$((uaccess_fails + 1))
    return
  fi
  node="" n=0
  while [ -z "$node" ] && [ $n -lt 100 ]; do
    node="$(ls /dev/usb/hiddev* 2>/dev/null | head -n 1)"
    [ -n "$node" ] || sleep 0.1
    n=$((n + 1))
  done
  if [ -z "$node" ]; then
    say "CHECK uaccess.$1 FAIL no hiddev node appeared"
    uaccess_fails=$((uaccess_fails + 1))
  else
    udevadm settle -t 10
    tags="$(udevadm info --query=property --name="$node" | sed -n 's/^TAGS=//p')"
    vendor="$(udevadm info --attribute-walk --name="$node" | sed -n 's/^ *ATTRS{idVendor}=="\(.*\)"$/\1/p' | head -n 1)"
    has=no
    case "$tags" in *:uaccess:*) has=yes ;; esac
    verdict=FAIL
    if [ "$has" = "$2" ]; then verdict=PASS; else uaccess_fails=$((uaccess_fails + 1)); fi
    say "CHECK uaccess.$1 $verdict $node of vendor $vendor: uaccess tag $has (wanted $2), TAGS=$tags"
  fi
  frame-gadget unplug
  n=0
  while ls /dev/usb/hiddev* >/dev/null 2>&1 && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
}
if [ -f /lib/udev/rules.d/60-tessaron.rules ]; then
  gadget_dir=/sys/kernel/config/usb_gadget/tessaron-frame
  uaccess_fails=0
  vid="$(cat "$gadget_dir/idVendor")"
  uaccess_node frame yes
  printf '0x%04x\n' $((vid ^ 0x0101)) > "$gadget_dir/idVendor"
  uaccess_node other-vendor no
  echo "$vid" > "$gadget_dir/idVendor"
  say "DONE uaccess $uaccess_fails"
fi

# The program's command line (when the rig was given the program): the real
# binary, run as a script would, against the real node.
if [ -x /bin/tessaron ]; then
  if frame-gadget plug; then
    cli-check /bin/tessaron /run/frame.log /etc/tessaron/tessaron-cli.schema.json || say "EXIT cli $?"
    frame-gadget unplug
  else
    say "CHECK cli.plug FAIL the gadget did not bind"
    say "DONE cli 1"
  fi
fi

say "KERNEL-WARNINGS $(dmesg | grep -c 'WARNING:') $(dmesg | grep -m 1 'WARNING:')"
finish
