#!/bin/busybox sh
# /init of the rig's guest: mount the kernel's file systems, load the USB
# gadget and HID modules, set up the frame gadget and its simulated frame,
# then run the link checks twice: without a device manager and with
# systemd-udevd running. Every line for the host starts with "RIG ".
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# The initramfs has no /dev/console of its own: talk to the serial line now.
exec </dev/console >/dev/console 2>&1
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp

say() { echo "RIG $*"; }
finish() { sync; say END; poweroff -f; sleep 10; }
fail() { say "CHECK setup FAIL $*"; finish; }

say "BOOT $(cut -d' ' -f1 /proc/uptime)"
say "KERNEL $(uname -r)"
for m in dummy_hcd configfs libcomposite usb_f_hid usbhid hid-generic; do
  modprobe "$m" || grep -q "/$m\.ko" "/lib/modules/$(uname -r)/modules.builtin" || fail "modprobe $m"
done
grep -q ' /sys/kernel/config ' /proc/mounts || mount -t configfs configfs /sys/kernel/config ||
  fail "mount configfs"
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

say "KERNEL-WARNINGS $(dmesg | grep -c 'WARNING:') $(dmesg | grep -m 1 'WARNING:')"
finish
