#!/usr/bin/env bash
# The wine rig: the real Tessaron.exe linked to a frame through wine's own HID
# stack. The kernel rig's guest (Debian's kernel under qemu, the frame gadget
# on dummy_hcd: a real USB HID device with a hidraw node) mounts the host's
# root read-only over virtio-9p under a writable overlay in memory, and runs
# the host's wine there in a chroot, with a prefix made on the host. Judges
# the guest's "RIG ..." lines (judge.sh).
#
#   run-wine-rig.sh --cache DIR --work DIR --gadget FRAME_GADGET --tool TESSARON_EXE
#                   --driver RIG_DRIVER_EXE --link-probe LINK_PROBE_EXE [--release 0xNNNN] [--replug-release 0xNNNN]
#                   [--timeout SECONDS] [--scope link|all]
#
# --scope all (the default) runs the tool's own HID link from a console
# program, then the real Tessaron.exe's dialogs (scenario.txt); "link" stops
# after the console program.
#
# Exit 0: every check passed. 77: the rig cannot run here (the reason is
# printed). 1: a check failed, or the guest hung (what was seen is printed).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"

cache="" work="" gadget="" tool="" driver="" link_probe="" release=0x2023 replug_release=0x2010 timeout=900 scope=all
while [ $# -gt 0 ]; do
  case "$1" in
    --cache) cache="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --gadget) gadget="$2"; shift 2 ;;
    --tool) tool="$2"; shift 2 ;;
    --driver) driver="$2"; shift 2 ;;
    --link-probe) link_probe="$2"; shift 2 ;;
    --release) release="$2"; shift 2 ;;
    --replug-release) replug_release="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --scope) scope="$2"; shift 2 ;;
    *) echo "run-wine-rig.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$cache" ] && [ -n "$work" ] && [ -n "$gadget" ] && [ -n "$tool" ] && [ -n "$driver" ] ||
  { echo "usage: run-wine-rig.sh --cache DIR --work DIR --gadget BIN --tool EXE --driver EXE" >&2; exit 2; }

source "$here/../common.sh"
rig_host_init cpio depmod dpkg-deb apt-get apt-cache ldd wine wineserver Xvfb
qemu-system-x86_64 -device help 2>/dev/null | grep -q virtio-9p-pci ||
  skip "this qemu has no virtio-9p-pci device to share the host's root with"
[ -x "$gadget" ] || skip "the frame gadget of the plain tree is not built: $gadget (cmake --build build --target tessaron_rig_gadget)"
[ -f "$tool" ] || fail "Tessaron.exe not found: $tool"
[ -f "$driver" ] || fail "the rig driver not found: $driver"
[ -f "$link_probe" ] || fail "the link probe not found: $link_probe"
mkdir -p "$work" "$cache" || fail "cannot create $work or $cache"
work="$(cd "$work" && pwd)"
[ "$work" = /tmp ] && fail "the work folder cannot be /tmp itself (the guest mounts a /tmp of its own)"
# The guest mounts a /tmp of its own over the host's (wine's server socket and
# Xvfb's lock live there, and the host's must not show through); a source tree
# or work folder under the host's /tmp (a clone in /tmp) is carried over it.
host_tmp=""
for d in "$top" "$work"; do
  case "$d" in
    /tmp/*[[:space:]]*) fail "a folder under /tmp with a space in its path cannot be carried into the guest: $d" ;;
    /tmp/*) d="/tmp/$(cut -d/ -f3 <<<"$d")"
            case " $host_tmp " in *" $d "*) ;; *) host_tmp="${host_tmp:+$host_tmp }$d" ;; esac ;;
  esac
done

# ---- kernel, busybox and udev (cached, shared with the kernel rig) ------------------
rig_fetch_kernel "$here/.." "$cache"
[ -f "$kdir/.complete-share" ] || skip "the kernel's 9p and overlay modules could not be fetched"

# ---- the prefix, made on the host once and kept ---------------------------------------
# One slot: the guest runs one wine session, in slot 0's prefix. The rig's
# own registry values (rig_values) are checked on every run, so that a prefix
# kept from an earlier run gets a value added since.
state="$work/state"
prefix="$state/slot0/prefix"
# KEY|NAME|TYPE|VALUE of each value, with why:
# - Wine 8's bus driver starts its udev backend (the one that reads hidraw)
#   only when its SDL backend is off: with SDL on but libSDL2 missing it
#   starts neither.
# - The tool's touch mode as a user who chose single touch has it: with smo_en
#   unset the tool's "设置" on a Windows 7/8 report opens the system's pen and
#   touch settings (control.exe) instead of its own settings dialog.
# - Services the prefix starts with every session that nothing here uses (the
#   event log in its svchost, the network's NDIS and nsiproxy drivers): each
#   costs seconds of the session's start under software emulation.
# - How long the service manager waits for a service's process to answer
#   (wine reads it as a decimal string; 10 s when unset). Under software
#   emulation on a busy machine the plug-and-play service and the bus driver
#   took longer, were given up (error 1053), and wine listed no frame at all.
rig_values='HKLM\System\CurrentControlSet\Services\WineBus|Enable SDL|REG_DWORD|0
HKCU\Software\Velmira\Service|smo_en|REG_DWORD|1
HKLM\System\CurrentControlSet\Services\Eventlog|Start|REG_DWORD|4
HKLM\System\CurrentControlSet\Services\NDIS|Start|REG_DWORD|4
HKLM\System\CurrentControlSet\Services\nsiproxy|Start|REG_DWORD|4
HKLM\System\CurrentControlSet\Control|ServicesPipeTimeout|REG_SZ|180000'
# has_value KEY NAME TYPE VALUE: the prefix's registry file holds it.
has_value() {
  local file=system.reg section="${1#*\\}" want
  case "$1" in HKCU\\*) file=user.reg ;; esac
  case "$3" in
    REG_DWORD) want="\"$2\"=dword:$(printf '%08x' "$4")" ;;
    *) want="\"$2\"=\"$4\"" ;;
  esac
  # The file doubles each backslash of a key's path and keeps the case the key
  # was made with (names are compared without case); ENVIRON takes the texts as
  # they are (awk -v would read escapes in them).
  SEC="[${section//\\/\\\\}]" WANT="$want" awk '
    /^\[/ { in_sec = index(tolower($0), tolower(ENVIRON["SEC"])) == 1 } in_sec && $0 == ENVIRON["WANT"] { found = 1 }
    END { exit !found }' "$prefix/$file"
}
# The values are made in a session of their own, without the kept
# (persistent) server of the tests' slots: the server writes the registry to
# the prefix when it ends by itself, and ending it by a signal may lose them.
set_rig_values() {
  ( export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all \
      WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL=C.UTF-8 &&
    unset DISPLAY &&
    while IFS='|' read -r key name type value; do
      wine reg add "$key" /v "$name" /t "$type" /d "$value" /f || exit 1
    done <<<"$rig_values" &&
    timeout 60 wineserver -w ) >>"$work/prefix.log" 2>&1
}
missing_values() {
  while IFS='|' read -r key name type value; do
    has_value "$key" "$name" "$type" "$value" || echo "$key $name=$value"
  done <<<"$rig_values"
}
if [ ! -f "$prefix/.rig-ready" ]; then
  echo "wine-rig: making the prefix (wineboot)"
  rm -rf "$state"
  TESSARON_WINE_SLOTS=1 bash "$top/scripts/wine-env.sh" "$state" setup >"$work/prefix.log" 2>&1 ||
    { bash "$top/scripts/wine-env.sh" "$state" cleanup >/dev/null 2>&1; cat "$work/prefix.log"; fail "wineboot failed"; }
  bash "$top/scripts/wine-env.sh" "$state" cleanup >>"$work/prefix.log" 2>&1
  touch "$prefix/.rig-ready" || fail "the prefix was not made in $state/slot0"
fi
if [ -n "$(missing_values)" ]; then
  set_rig_values
  lost="$(missing_values)"
  [ -z "$lost" ] || fail "the rig's registry values did not reach the prefix: $lost (see $work/prefix.log)"
fi
prepared="$(since "$started")"

# ---- the scenario and the guest's settings -------------------------------------------
cp "$tool" "$work/Tessaron.exe" && cp "$driver" "$work/rig_driver.exe" && cp "$link_probe" "$work/link_probe.exe" && cp "$gadget" "$work/frame-gadget" ||
  fail "cannot copy the programs into $work"
cp "$here/scenario.txt" "$work/scenario.txt"
cat >"$work/rig.env" <<ENV
RIG_RELEASE=$release
RIG_HOST_TMP="$host_tmp"
RIG_RUN="$here/guest-run.sh $work $work/Tessaron.exe $work/rig_driver.exe $work/scenario.txt $top/scripts/wine-env.sh $replug_release $work/link_probe.exe $scope"
ENV
initrd="$work/initramfs.cpio"
RIG_EXTRA_MODULES="virtio virtio_ring virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci netfs fscache 9pnet 9pnet_virtio 9p overlay" \
  RIG_EXTRA_FILES="$work/rig.env:etc/rig.env" \
  bash "$here/../mkinitramfs.sh" "$kdir" "$cache" "$here/guest-init.sh" "$initrd" "$work/frame-gadget" ||
  fail "building the initramfs failed"
built="$(since "$started")"

# ---- boot ---------------------------------------------------------------------------------
# qemu 7.2's software emulation faults wine's return from a system call (an
# iretq to user mode) when the guest CPU has SMAP: the guest's kernel oopses
# in the wine process. The CPU model therefore leaves SMAP out.
console="$work/console.log"
boot_started="$(now)"
bash "$here/../boot.sh" --kernel "$(ls "$kdir"/boot/vmlinuz-*)" --initrd "$initrd" --console "$console" \
  --accel tcg --cpu max,-smap --memory 3072 --share / --boot-timeout 180 --stall 300 --timeout "$timeout" \
  >"$work/boot.log" 2>"$work/boot.log.err"
brc=$?
ran="$(since "$boot_started")"
hang="$(tail -n 1 "$work/boot.log.err" 2>/dev/null)"
tr -d '\r' <"$console" >"$console.txt" 2>/dev/null || : >"$console.txt"
[ $brc -eq 3 ] && skip "$hang"
grep -q '^RIG BOOT' "$console.txt" || { tail -n 30 "$console.txt"; fail "the guest never reached its /init: ${hang:-no reason given}"; }

echo "set-up: prefix ready after ${prepared} s, initramfs after ${built} s; guest run ${ran} s; total $(since "$started") s" |
  tee "$work/verdict.txt"
[ $brc -ne 0 ] && echo "HANG: ${hang:-the guest ended without RIG END}"
bash "$here/judge.sh" "$console.txt" "$release" "$replug_release" "$scope" | tee -a "$work/verdict.txt"
jrc=${PIPESTATUS[0]}
[ $brc -eq 0 ] && [ $jrc -eq 0 ] && exit 0
echo "---- guest console (RIG lines, last 80) ----"
grep '^RIG ' "$console.txt" | grep -v '^RIG FRAME ' | tail -n 80
fail "${hang:+$hang; }see the checks above"
