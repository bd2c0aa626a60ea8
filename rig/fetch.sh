#!/usr/bin/env bash
# Fetches what the guest needs from Debian's archive into the cache folder
# (argument 1) and unpacks only the files used:
#   kernel-<abi>/  vmlinuz, config and the usb, hid and configfs modules,
#                  and the virtio, 9p and overlay modules the wine rig's
#                  guest mounts the host's root with
#   busybox        the static shell and tools of the guest's /init
#   udev/          udevadm (also started as systemd-udevd) and its rules
# A second run finds everything in place and does nothing. Prints the kernel
# folder on the last line. Exit 3 means the archive could not be reached.
set -euo pipefail
cache="${1:?usage: fetch.sh CACHE_DIR}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"
# The cache is the machine's: two runs at once fetch one after the other.
exec 9>"$cache/.lock"
flock 9

say() { echo "rig/fetch: $*" >&2; }

# The kernel's ABI name drifts as Debian updates it: ask the metapackage.
kernel_abi() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: linux-image-\([0-9][^ ]*-amd64\)$/\1/p' | head -n 1
}
updated=""
apt_update() {
  [ -n "$updated" ] && return 1
  updated=1
  say "refreshing the package lists (apt-get update)"
  apt-get update -qq >&2
}

download() {  # download PACKAGE into $cache/debs, print the .deb path
  local pkg="$1" dir="$cache/debs"
  mkdir -p "$dir"
  if ! ( cd "$dir" && apt-get download -q -o APT::Sandbox::User=root "$pkg" >&2 ); then
    # Stale lists name versions the archive no longer has.
    apt_update && ( cd "$dir" && apt-get download -q -o APT::Sandbox::User=root "$pkg" >&2 ) ||
      { say "apt-get download $pkg failed"; return 3; }
  fi
  ls -t "$dir"/"${pkg}"_*.deb | head -n 1
}

fetch_kernel() {  # fetch_kernel ABI: unpack the kernel and the modules the rig loads
  local abi="$1" kdir="$cache/kernel-$1" deb
  [ -f "$kdir/.complete" ] && return 0
  say "kernel $abi: downloading linux-image-$abi"
  rm -rf "$kdir" && mkdir -p "$kdir"
  deb="$(download "linux-image-$abi")" || return 3
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kdir" --wildcards \
    './boot/vmlinuz-*' './boot/config-*' \
    "./lib/modules/$abi/kernel/drivers/usb/common/*" \
    "./lib/modules/$abi/kernel/drivers/usb/core/*" \
    "./lib/modules/$abi/kernel/drivers/usb/gadget/*" \
    "./lib/modules/$abi/kernel/drivers/hid/hid.ko" \
    "./lib/modules/$abi/kernel/drivers/hid/hid-generic.ko" \
    "./lib/modules/$abi/kernel/drivers/hid/usbhid/*" \
    "./lib/modules/$abi/kernel/fs/configfs/*" \
    "./lib/modules/$abi/modules.builtin*" \
    "./lib/modules/$abi/modules.order" || return 1
  rm -f "$deb"
  touch "$kdir/.complete"
}

# The wine rig's guest shares the host's root over virtio-9p and lays a
# writable overlay on it; a cache filled before that is topped up.
fetch_share_modules() {  # fetch_share_modules ABI
  local abi="$1" kdir="$cache/kernel-$1" deb m="./lib/modules/$1/kernel"
  [ -f "$kdir/.complete-share" ] && return 0
  say "kernel $abi: fetching the virtio, 9p and overlay modules"
  deb="$(download "linux-image-$abi")" || return 3
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kdir" --wildcards \
    "$m/drivers/virtio/virtio.ko" "$m/drivers/virtio/virtio_ring.ko" \
    "$m/drivers/virtio/virtio_pci*.ko" \
    "$m/fs/9p/*" "$m/net/9p/9pnet.ko" "$m/net/9p/9pnet_virtio.ko" \
    "$m/fs/netfs/*" "$m/fs/fscache/*" "$m/fs/overlayfs/*" || return 1
  rm -f "$deb"
  touch "$kdir/.complete-share"
}

abi="$(kernel_abi || true)"
[ -n "$abi" ] || { apt_update || true; abi="$(kernel_abi || true)"; }
kdir=""
if [ -n "$abi" ] && fetch_kernel "$abi" && fetch_share_modules "$abi"; then
  kdir="$cache/kernel-$abi"
  # Older ABIs are of no further use.
  for old in "$cache"/kernel-*; do
    [ "$old" = "$kdir" ] || rm -rf "$old"
  done
else
  # Offline: a kernel fetched earlier still does.
  for old in "$cache"/kernel-*; do
    [ -f "$old/.complete" ] && kdir="$old"
  done
  [ -n "$kdir" ] || { say "no kernel package could be fetched"; exit 3; }
  say "using the kernel fetched earlier: $(basename "$kdir")"
fi

if [ ! -x "$cache/busybox" ]; then
  say "downloading busybox-static"
  deb="$(download busybox-static)" || exit 3
  tmp="$(mktemp -d)"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tmp" ./bin/busybox
  mv "$tmp/bin/busybox" "$cache/busybox.part" && mv "$cache/busybox.part" "$cache/busybox"
  rm -rf "$tmp" "$deb"
fi

if [ ! -f "$cache/udev/.complete" ]; then
  say "downloading udev"
  rm -rf "$cache/udev" && mkdir -p "$cache/udev"
  deb="$(download udev)" || exit 3
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$cache/udev" --wildcards \
    ./bin/udevadm './lib/udev/rules.d/*' ./etc/udev/udev.conf
  rm -f "$deb"
  touch "$cache/udev/.complete"
fi

echo "$kdir"
