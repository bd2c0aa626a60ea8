#!/usr/bin/env bash
# The kernel test rig: boots Debian's kernel under qemu (software emulation)
# with an initramfs of our own, in which the frame gadget plays the touch
# frame on the dummy USB controller and link-check drives the production
# device link against the real usbhid/hiddev driver. Judges the guest's
# "RIG ..." lines.
#
#   run-rig.sh --cache DIR --work DIR --gadget FRAME_GADGET --guest LINK_CHECK [--timeout SECONDS]
#              [--accel auto|kvm|tcg] [--udev-rule FILE] [--cli-check CLI_CHECK --program TESSARON --cli-schema FILE]
#
# --udev-rule: the program's udev rule; the guest then checks the uaccess
# tag it puts on the frame's hiddev node too.
# --cli-check, --program, --cli-schema: the program itself goes into the
# guest with its libraries, and cli-check runs its command line against the
# real node, holding its --json output to the schema.
#
# The accelerator is chosen by boot.sh (auto: KVM only if the guest shows a
# sign of life on it within seconds, else TCG); TESSARON_RIG_ACCEL sets it too.
#
# Exit 0: every check passed. 77: the rig cannot run on this machine (the
# reason is printed). 1: a check failed, the guest crashed or hung.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

cache="" work="" gadget="" guest="" timeout=360 accel="" udev_rule="" cli_check="" program="" cli_schema=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cache) cache="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --gadget) gadget="$2"; shift 2 ;;
    --guest) guest="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --accel) accel="$2"; shift 2 ;;
    --udev-rule) udev_rule="$2"; shift 2 ;;
    --cli-check) cli_check="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --cli-schema) cli_schema="$2"; shift 2 ;;
    *) echo "run-rig.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$cache" ] && [ -n "$work" ] && [ -n "$gadget" ] && [ -n "$guest" ] ||
  { echo "usage: run-rig.sh --cache DIR --work DIR --gadget BIN --guest BIN [--timeout S] [--accel A]" >&2; exit 2; }

source "$here/common.sh"
rig_host_init cpio depmod dpkg-deb apt-get apt-cache ldd
[ -x "$gadget" ] || fail "frame gadget program not found: $gadget"
[ -x "$guest" ] || fail "link-check program not found: $guest"
[ -z "$cli_check" ] || { [ -x "$cli_check" ] && [ -x "$program" ] && [ -f "$cli_schema" ]; } ||
  fail "cli-check, the program or the schema not found: $cli_check, $program, $cli_schema"
mkdir -p "$work" "$cache" || fail "cannot create $work or $cache"
rm -f "$work/figures.txt"

# ---- kernel, busybox and udev from Debian's archive (cached) ---------------------
rig_fetch_kernel "$here" "$cache"
fetched="$(since "$started")"

# ---- the guest's initramfs ----------------------------------------------------------
initrd="$work/initramfs.cpio"
[ -z "$udev_rule" ] || [ -f "$udev_rule" ] || fail "udev rule not found: $udev_rule"
RIG_UDEV_RULES="$udev_rule" \
RIG_EXTRA_FILES="${RIG_EXTRA_FILES:-}${cli_check:+ $cli_schema:/etc/tessaron/tessaron-cli.schema.json}" bash "$here/mkinitramfs.sh" "$kdir" "$cache" "$here/guest-init.sh" "$initrd" "$gadget" "$guest" \
  ${cli_check:+"$cli_check" "$program"} ||
  fail "building the initramfs failed"
built="$(since "$started")"

# ---- boot ------------------------------------------------------------------------------
# boot.sh picks the accelerator (KVM only where it shows a sign of life, else
# TCG) and stops the guest at any hang; its "accel" line says which and why.
console="$work/console.log"
boot_log="$work/boot.log"
boot_started="$(now)"
bash "$here/boot.sh" --kernel "$(ls "$kdir"/boot/vmlinuz-*)" --initrd "$initrd" --console "$console" \
  --timeout "$timeout" ${accel:+--accel "$accel"} >"$boot_log" 2>"$boot_log.err"
brc=$?
ran="$(since "$boot_started")"
cat "$boot_log"
accel_line="$(sed -n 's/^accel //p' "$boot_log" | tail -n 1)"
boot_seen="$(sed -n 's/^boot //p' "$boot_log" | tail -n 1)"
hang="$(tail -n 1 "$boot_log.err" 2>/dev/null)"

tr -d '\r' <"$console" >"$console.txt" 2>/dev/null || : >"$console.txt"
echo "---- guest console ----"
cat "$console.txt"
echo "---- end of guest console ----"

[ $brc -eq 3 ] && skip "$hang"
if ! grep -q '^RIG BOOT' "$console.txt"; then
  fail "the guest never reached its /init (accelerator ${accel_line:-none chosen}): ${hang:-no reason given}"
fi

# ---- verdict ----------------------------------------------------------------------------
{
echo "---- figures ----"
echo "kernel: $(sed -n 's/^RIG KERNEL //p' "$console.txt" | head -n 1)"
echo "accelerator: ${accel_line}"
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
# The command line's runs, each a whole program start under emulation.
sed -n 's/^RIG FIGURE cli\.\([a-z-]*\) \([0-9.]*\) \(.*\)$/cli \1 \2 \3/p' "$console.txt"
} | tee "$work/figures.txt"

problems=()
[ $brc -ne 0 ] && problems+=("${hang:-the guest ended without RIG END (crash or hang)}")
while read -r line; do problems+=("$line"); done < <(sed -n 's/^RIG CHECK \(.* FAIL.*\)/\1/p' "$console.txt")
while read -r line; do problems+=("link-check $line"); done < <(sed -n 's/^RIG EXIT \(.*\)/ended with status: \1/p' "$console.txt")
for phase in plain udevd ${udev_rule:+uaccess} ${cli_check:+cli}; do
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
