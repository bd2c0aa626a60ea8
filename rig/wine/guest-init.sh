#!/bin/busybox sh
# /init of the wine rig's guest: the kernel rig's frame gadget on dummy_hcd,
# then the host's root (shared read-only over virtio-9p) under a writable
# overlay in memory, and the wine run in a chroot of it: the same wine, the
# same Tessaron.exe and the same probe programs as on the host, now with a
# real USB HID frame beside them. /etc/rig.env (from the host) names the run
# script and its arguments. Every line for the host starts with "RIG ".
/bin/busybox --install -s
. /etc/rig-common.sh
rig_guest_start dummy_hcd configfs libcomposite usb_f_hid usbhid hid-generic virtio_pci 9pnet_virtio 9p overlay
. /etc/rig.env

# The host's root, read-only, with a writable layer in memory on top: wine
# writes its prefix, its server socket and the program's log.
mkdir -p /host /rw /newroot
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /host ||
  fail "mount the host's root over 9p"
mount -t tmpfs -o size=1536m tmpfs /rw && mkdir -p /rw/upper /rw/work || fail "tmpfs for the overlay"
mount -t overlay overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work /newroot ||
  fail "overlay on the host's root"
mnt() {  # mnt TYPE TARGET [OPTIONS]: one file system of the chroot
  mkdir -p "$2" 2>/dev/null
  mount -t "$1" ${3:+-o "$3"} "$1" "$2" || fail "mount $1 on $2"
}
mnt proc /newroot/proc
mnt sysfs /newroot/sys
mnt configfs /newroot/sys/kernel/config
mnt devtmpfs /newroot/dev
mnt devpts /newroot/dev/pts
mnt tmpfs /newroot/dev/shm
mount -o bind /run /newroot/run || fail "bind /run"
# The guest's own /tmp; folders of the host's /tmp the run needs (a source
# tree cloned there) stay in sight through it, writable in the overlay.
for d in $RIG_HOST_TMP; do
  mkdir -p "/rw/carry$d" && mount -o bind "/newroot$d" "/rw/carry$d" || fail "keep $d of the host's /tmp"
done
mnt tmpfs /newroot/tmp
for d in $RIG_HOST_TMP; do
  mkdir -p "/newroot$d" && mount -o bind "/rw/carry$d" "/newroot$d" || fail "carry $d into the guest's /tmp"
done
say "ROOT $(cut -d' ' -f1 /proc/uptime)"

mkdir -p /run/rig && cp /bin/frame-gadget /run/rig/
# Wine 8 makes one HID device of a hidraw node, with no per-collection
# interfaces: its interface path holds the frame's serial number instead, so
# the serial carries the two collection names the tool looks for.
frame-gadget setup --release "$RIG_RELEASE" --serial rig-col03-col04 || fail "gadget set-up in configfs"
# In a calibration the frame's "user" touches each target a second after it is
# shown, as a hand would: the screen is up between the notices, and an Escape
# lands in the middle of a run.
frame-gadget serve /run/frame.log --release "$RIG_RELEASE" --touch-delay 1000 &
echo $! >/run/rig/serve.pid

# udevd's broadcasts tell wine's bus driver of arrivals and removals.
/lib/systemd/systemd-udevd --daemon --resolve-names=never || fail "systemd-udevd did not start"
n=0
while [ ! -S /run/udev/control ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
say "READY $(cut -d' ' -f1 /proc/uptime)"

chroot /newroot /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root \
  LC_ALL=C.UTF-8 RIG_GADGET=/run/rig/frame-gadget RIG_FRAME_LOG=/run/frame.log \
  /bin/bash $RIG_RUN || say "EXIT run $?"
say "KERNEL-WARNINGS $(dmesg | grep -c 'WARNING:') $(dmesg | grep -m 1 'WARNING:')"
finish
