#!/usr/bin/env bash
# Installs the .deb with apt-get into a copy of a clean minimal Debian root
# (debootstrap, made once and kept in the cache folder) and runs it there:
#   deb_in_root.sh CACHE_DIR SCRATCH_DIR DEB_DIR
# - `apt-get install ./tessaron_*.deb` pulls its dependencies from Debian's
#   archive (downloaded packages are kept in the cache for later runs);
# - `tessaron -close` with nothing running exits 0;
# - `dpkg -r` leaves only the log-in entry (a conffile), `dpkg -P` nothing.
# Exit 77 when it cannot run here: not root, no debootstrap, no archive.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="$1" scratch="$2" debdir="$3"
problems=0
bad() { echo "FAIL: $*"; problems=$((problems + 1)); }
ok() { echo "ok: $*"; }
skip() { echo "SKIPPED: $*"; exit 77; }
now() { date +%s; }

[ "$(id -u)" -eq 0 ] || skip "a chroot needs root; this check runs only as root"
command -v chroot >/dev/null || skip "chroot is missing"
debs=("$debdir"/tessaron_*.deb)
[ -f "${debs[0]}" ] || skip "no package in $debdir (install.deb makes it, and was skipped)"
deb="${debs[0]}"

started=$(now)
clean="$(bash "$here/debian_root.sh" "$cache")" || skip "no clean Debian root can be made here (see above)"
made=$(( $(now) - started ))

rm -rf "$scratch"
mkdir -p "$scratch" "$cache/archives"
root="$scratch/root"
cp -a "$clean" "$root" || { echo "FAILED: copying the clean root"; exit 1; }
rm -f "$root/.complete"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
mount -t proc proc "$root/proc" 2>/dev/null && trap 'umount "$root/proc"' EXIT
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
copied=$(( $(now) - started ))
echo "clean root: $clean (made or found in ${made} s, copied after ${copied} s)"

cp "$deb" "$root/tmp/"
name="$(basename "$deb")"
apt_install() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "/tmp/$name" >"$scratch/apt.log" 2>&1
}
t0=$(now)
if ! apt_install; then
  # The package lists are old or missing: refresh them once.
  in_root apt-get update -q >"$scratch/apt-update.log" 2>&1 ||
    { tail -n 5 "$scratch/apt-update.log"; skip "apt-get update failed in the root: Debian's archive cannot be reached"; }
  apt_install || { tail -n 20 "$scratch/apt.log"; bad "apt-get install ./$name failed"; }
fi
t1=$(now)
grep -E '^(Need to get|After this operation|[0-9]+ upgraded)' "$scratch/apt.log" | sed 's/^/  apt: /'
ok "apt-get install ./$name in $((t1 - t0)) s"
cp -n "$root"/var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null || true

if [ $problems -eq 0 ]; then
  in_root mkdir -m 0700 -p /tmp/runtime
  out="$(in_root env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime tessaron -close 2>&1)"
  rc=$?
  [ -n "$out" ] && echo "$out" | sed 's/^/  tessaron: /'
  [ $rc -eq 0 ] && ok "tessaron -close with nothing running: exit 0" || bad "tessaron -close exited $rc"

  in_root dpkg -r tessaron >"$scratch/dpkg-r.log" 2>&1 || { cat "$scratch/dpkg-r.log"; bad "dpkg -r tessaron"; }
  left="$(grep -v '^#' "$here/installed_files.txt" | while read -r f; do [ -e "$root$f" ] && echo "$f"; done)"
  [ "$left" = "/etc/xdg/autostart/tessaron-autostart.desktop" ] &&
    ok "dpkg -r: only the log-in entry (a conffile, ignored through TryExec) is left" ||
    bad "dpkg -r left: $(echo "$left" | tr '\n' ' ')"
  in_root dpkg -P tessaron >"$scratch/dpkg-p.log" 2>&1 || { cat "$scratch/dpkg-p.log"; bad "dpkg -P tessaron"; }
  left="$(grep -v '^#' "$here/installed_files.txt" | while read -r f; do [ -e "$root$f" ] && echo "$f"; done)"
  [ -z "$left" ] && ok "dpkg -P: nothing left" || bad "dpkg -P left: $left"
  in_root dpkg -s tessaron >/dev/null 2>&1 && bad "dpkg still knows tessaron after dpkg -P"
fi

echo "time: $(( $(now) - started )) s in all"
umount "$root/proc" 2>/dev/null && trap - EXIT
rm -rf "$root"
if [ $problems -gt 0 ]; then echo "FAILED: $problems problem(s)"; exit 1; fi
echo "PASSED"
