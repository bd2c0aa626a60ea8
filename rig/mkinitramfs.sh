#!/usr/bin/env bash
# Builds the guest's initramfs: busybox, the usb/hid/configfs modules of the
# fetched kernel, udevd with its rules, the guest's /init and the given
# programs, each dynamic one with its shared-library closure (as ldd
# resolves it on this machine) and the dynamic loader.
#   mkinitramfs.sh KERNEL_DIR CACHE_DIR INIT_SCRIPT OUT.cpio PROGRAM...
set -euo pipefail
kdir="$1" cache="$2" init="$3" out="$4"
shift 4

say() { echo "rig/mkinitramfs: $*" >&2; }
abi="$(basename "$kdir")"; abi="${abi#kernel-}"
tree="$(mktemp -d "${out}.tree.XXXXXX")"
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree"/{bin,sbin,usr/bin,usr/sbin,proc,sys,dev,run,tmp,etc,lib,lib64,root}
install -m 0755 "$cache/busybox" "$tree/bin/busybox"
install -m 0755 "$init" "$tree/init"
# What both rigs' /init share (rig/common.sh).
install -m 0644 "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$tree/etc/rig-common.sh"

# Modules, in the load order the init script uses; depmod resolves the rest.
mdir="$tree/lib/modules/$abi"
mkdir -p "$mdir"
cp "$kdir/lib/modules/$abi"/modules.order "$kdir/lib/modules/$abi"/modules.builtin* "$mdir/"
# RIG_EXTRA_MODULES: more modules for another guest (space-separated names).
for m in usb-common usbcore udc-core dummy_hcd configfs libcomposite usb_f_hid hid usbhid hid-generic \
  ${RIG_EXTRA_MODULES:-}; do
  src="$(find "$kdir/lib/modules/$abi/kernel" -name "$m.ko*" | head -n 1)"
  if [ -z "$src" ]; then
    # A later kernel may build it in.
    grep -q "/$m\.ko" "$kdir/lib/modules/$abi/modules.builtin" && continue
    say "module $m is missing from the kernel package"
    exit 1
  fi
  rel="${src#"$kdir"/}"
  mkdir -p "$tree/$(dirname "$rel")"
  cp "$src" "$tree/$rel"
done
depmod -b "$tree" "$abi"

# Copies a file to the same absolute path in the tree (following links).
place() {
  local f="$1"
  [ -e "$tree$f" ] && return 0
  mkdir -p "$tree$(dirname "$f")"
  cp -L "$f" "$tree$f"
}
# A program and everything its loader will ask for.
closure() {
  local prog="$1" line lib
  if ! ldd "$prog" >/dev/null 2>&1; then return 0; fi  # static
  while read -r line; do
    case "$line" in
      *"not found"*) say "$prog: $line"; exit 1 ;;
      *"=> /"*) lib="${line#*=> }"; lib="${lib%% (*}"; place "$lib" ;;
      /*) lib="${line%% (*}"; place "$lib" ;;
    esac
  done < <(ldd "$prog")
}

for prog in "$@"; do
  install -m 0755 "$prog" "$tree/bin/$(basename "$prog")"
  closure "$prog"
done

# udevd is udevadm under another name; the rules give ID_VENDOR_ID & co.
install -m 0755 "$cache/udev/bin/udevadm" "$tree/bin/udevadm"
closure "$cache/udev/bin/udevadm"
mkdir -p "$tree/lib/systemd" "$tree/lib/udev" "$tree/etc/udev"
ln -s /bin/udevadm "$tree/lib/systemd/systemd-udevd"
cp -r "$cache/udev/lib/udev/rules.d" "$tree/lib/udev/"
# The program's own rules under test (RIG_UDEV_RULES: files, space-separated).
for rule in ${RIG_UDEV_RULES:-}; do
  install -m 0644 "$rule" "$tree/lib/udev/rules.d/$(basename "$rule")"
done
cp "$cache/udev/etc/udev/udev.conf" "$tree/etc/udev/"
# RIG_EXTRA_FILES: more files for another guest, "SOURCE:PATH-IN-GUEST" each.
for pair in ${RIG_EXTRA_FILES:-}; do
  mkdir -p "$tree/$(dirname "${pair#*:}")"
  install -m 0644 "${pair%%:*}" "$tree/${pair#*:}"
done
echo "root:x:0:0:root:/root:/bin/sh" > "$tree/etc/passwd"
echo "root:x:0:" > "$tree/etc/group"

( cd "$tree" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet --owner=0:0 ) > "$out.part"
mv "$out.part" "$out"
