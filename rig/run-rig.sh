#!/usr/bin/env bash
# The kernel test rig: boots Debian's kernel under qemu (software emulation)
# with an initramfs of our own, in which the frame gadget plays the touch
# frame on the dummy USB controller and link-check drives the production
# device link against the real usbhid/hiddev driver. Judges the guest's
# "RIG ..." lines.
#
#   run-rig.sh --cache DIR --work DIR --gadget FRAME_GADGET --guest LINK_CHECK [--timeout SECONDS]
#              [--udev-rule FILE]   (the program's rule: its uaccess tag is checked too)
#
# Exit 0: every check passed. 77: the rig cannot run on this machine (the
# reason is printed). 1: a check failed, the guest crashed or hung.
set -uo pipefail
readonly SKIP=77
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

cache="" work="" gadget="" guest="" timeout=420 udev_rule=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cache) cache="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --gadget) gadget="$2"; shift 2 ;;
    --guest) guest="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --udev-rule) udev_rule="$2"; shift 2 ;;
    *) echo "run-rig.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$cache" ] && [ -n "$work" ] && [ -n "$gadget" ] && [ -n "$guest" ] ||
  { echo "usage: run-rig.sh --cache DIR --work DIR --gadget BIN --guest BIN [--timeout S]" >&2; exit 2; }

skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() { echo "FAILED: $*"; exit 1; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

started="$(now)"
command -v qemu-system-x86_64 >/dev/null ||
  skip "qemu-system-x86_64 is not installed here (scripts/deps/rig.list: bash scripts/deps.sh rig)"
for tool in cpio depmod dpkg-deb apt-get apt-cache ldd; do
  command -v "$tool" >/dev/null || skip "$tool is not installed here (scripts/deps/rig.list)"
done
[ -x "$gadget" ] || fail "frame gadget program not found: $gadget"
[ -x "$guest" ] || fail "link-check program not found: $guest"
mkdir -p "$work" "$cache" || fail "cannot create $work or $cache"

# ---- kernel, busybox and udev from Debian's archive (cached) ---------------------
kdir="$(bash "$here/fetch.sh" "$cache")"
rc=$?
[ $rc -eq 3 ] && skip "Debian's archive cannot be reached from here (apt-get download failed)"
[ $rc -eq 0 ] || fail "fetching the kernel failed (exit $rc)"
fetched="$(since "$started")"

# ---- the guest's initramfs ----------------------------------------------------------
initrd="$work/initramfs.cpio"
[ -z "$udev_rule" ] || [ -f "$udev_rule" ] || fail "udev rule not found: $udev_rule"
RIG_UDEV_RULES="$udev_rule" bash "$here/mkinitramfs.sh" "$kdir" "$cache" "$here/guest-init.sh" "$initrd" "$gadget" "$guest" ||
  fail "building the initramfs failed"
built="$(since "$started")"

# ---- boot ------------------------------------------------------------------------------
console="$work/console.log"
qemu_err="$work/qemu.stderr"
: >"$console"
accel=(-accel tcg)
[ -w /dev/kvm ] && accel=(-accel kvm -accel tcg)
boot_started="$(now)"
qemu-system-x86_64 "${accel[@]}" -cpu max -smp 2 -m 512 -nodefaults -display none -no-reboot \
  -serial "file:$console" -kernel "$(ls "$kdir"/boot/vmlinuz-*)" -initrd "$initrd" \
  -append "console=ttyS0 quiet panic=-1" </dev/null >/dev/null 2>"$qemu_err" &
qpid=$!

boot_seen="" timed_out=""
while kill -0 "$qpid" 2>/dev/null; do
  if [ -z "$boot_seen" ] && grep -q '^RIG BOOT' "$console"; then boot_seen="$(since "$boot_started")"; fi
  if grep -q '^RIG END' "$console"; then break; fi
  if awk -v s="$(since "$boot_started")" -v t="$timeout" 'BEGIN { exit !(s > t) }'; then
    timed_out=1
    break
  fi
  sleep 0.2
done
# After RIG END the guest powers off by itself; give it a moment, then insist.
for _ in $(seq 1 50); do kill -0 "$qpid" 2>/dev/null || break; sleep 0.2; done
kill "$qpid" 2>/dev/null
wait "$qpid"
qrc=$?
[ -z "$boot_seen" ] && grep -q '^RIG BOOT' "$console" && boot_seen="$(since "$boot_started")"
ran="$(since "$boot_started")"

tr -d '\r' <"$console" >"$console.txt"
echo "---- guest console ----"
cat "$console.txt"
echo "---- end of guest console ----"

if ! grep -q '^RIG BOOT' "$console.txt"; then
  if [ -s "$qemu_err" ] && [ -z "$timed_out" ]; then
    skip "qemu could not run here (exit $qrc): $(head -n 3 "$qemu_err" | tr '\n' ' ')"
  fi
  fail "the guest never reached its /init (qemu exit $qrc${timed_out:+, stopped after $timeout s}): $(head -n 3 "$qemu_err" | tr '\n' ' ')"
fi

# ---- verdict ----------------------------------------------------------------------------
{
echo "---- figures ----"
echo "kernel: $(sed -n 's/^RIG KERNEL //p' "$console.txt" | head -n 1)"
echo "boot to /init: $(sed -n 's/^RIG BOOT //p' "$console.txt" | head -n 1) s guest uptime, ${boot_seen} s wall clock from starting qemu"
echo "set-up: fetch done after ${fetched} s, initramfs after ${built} s; guest run ${ran} s; total $(since "$started") s"
sed -n 's/^RIG EVENTS /events /p' "$console.txt"
# Each measure over every cycle of both phases: min / median / max.
sed -n 's/^RIG FIGURE [a-z]*\.cycle[0-9]*\.\([a-z-]*\) \([0-9.]*\) \(.*\)$/\1 \2 \3/p' "$console.txt" |
  sort -k1,1 -k2,2n |
  awk '{ v[$1] = v[$1] " " $2; n[$1]++; u[$1] = $3 }
       END { for (k in n) { split(substr(v[k], 2), a, " ");
               printf "%-18s min %7.1f  median %7.1f  max %7.1f %s (%d)\n", k, a[1], a[int((n[k] + 1) / 2)], a[n[k]], u[k], n[k] } }' |
  sort
} | tee "$work/figures.txt"

problems=()
[ -n "$timed_out" ] && problems+=("the guest did not finish within $timeout s")
grep -q '^RIG END' "$console.txt" || problems+=("the guest ended without RIG END (crash or hang)")
while read -r line; do problems+=("$line"); done < <(sed -n 's/^RIG CHECK \(.* FAIL.*\)/\1/p' "$console.txt")
while read -r line; do problems+=("link-check $line"); done < <(sed -n 's/^RIG EXIT \(.*\)/ended with status: \1/p' "$console.txt")
for phase in plain udevd ${udev_rule:+uaccess}; do
  grep -q "^RIG DONE $phase " "$console.txt" || problems+=("phase $phase did not finish")
done
passed="$(grep -c '^RIG CHECK .* PASS' "$console.txt")"
if [ ${#problems[@]} -gt 0 ]; then
  echo "---- failures ----"
  printf '%s\n' "${problems[@]}"
  fail "${#problems[@]} problem(s) on the real kernel; $passed checks passed"
fi
echo "PASSED: $passed checks on the real kernel"
exit 0
