# Shared by both rigs (the kernel rig and the wine rig), sourced.
#
# On the host (bash): rig_host_init and rig_fetch_kernel, the checks and the
# kernel every run needs. In the guest (busybox sh, as /etc/rig-common.sh of
# the initramfs): rig_guest_start, the first steps of /init. Every line a
# guest writes for the host starts with "RIG ".

# ---- the host -------------------------------------------------------------------------
# rig_host_init TOOL...: skip (exit 77, the tests' "skipped"), fail, now,
# since and the start time; skips where qemu or one of the tools is missing.
rig_host_init() {
  skip() { echo "SKIPPED: $*"; exit 77; }
  fail() { echo "FAILED: $*"; exit 1; }
  now() { date +%s.%N; }
  since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
  started="$(now)"
  command -v qemu-system-x86_64 >/dev/null ||
    skip "qemu-system-x86_64 is not installed here (scripts/deps/rig.list: bash scripts/deps.sh rig)"
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed here (scripts/deps/rig.list, windows.list)"
  done
}

# rig_fetch_kernel RIG_DIR CACHE: Debian's kernel, busybox and udev (cached,
# by RIG_DIR/fetch.sh); sets kdir.
rig_fetch_kernel() {
  local rc
  kdir="$(bash "$1/fetch.sh" "$2")"
  rc=$?
  [ $rc -eq 3 ] && skip "Debian's archive cannot be reached from here (apt-get download failed)"
  [ $rc -eq 0 ] || fail "fetching the kernel failed (exit $rc)"
}

# ---- the guest ----------------------------------------------------------------------------
# rig_guest_start MODULE...: the kernel's file systems, the serial line as the
# console, say/finish/fail, the BOOT and KERNEL lines, the modules named (or
# built in) and configfs.
rig_guest_start() {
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
  for m in "$@"; do
    modprobe "$m" || grep -q "/$m\.ko" "/lib/modules/$(uname -r)/modules.builtin" || fail "modprobe $m"
  done
  grep -q ' /sys/kernel/config ' /proc/mounts || mount -t configfs configfs /sys/kernel/config ||
    fail "mount configfs"
}
