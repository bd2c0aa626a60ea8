#!/usr/bin/env bash
# Makes (once) a clean minimal Debian root of this machine's own release with
# debootstrap, from the archive this machine's apt already uses, and keeps it
# in the cache folder for later runs:
#   debian_root.sh CACHE_DIR
# The cache lives outside the clone (CI always starts from a fresh one), so the
# root is named after a hash of what goes into it: the release, the archive and
# this script. A change of any of them makes a new root beside the old ones.
# Prints the root's folder on the last line. Exit 3: debootstrap is missing or
# the archive cannot be reached; 2: misuse.
set -euo pipefail
cache="${1:?usage: debian_root.sh CACHE_DIR}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"
say() { echo "debian-root: $*" >&2; }

# shellcheck disable=SC1091
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$codename" ] || { say "this machine does not name its release in /etc/os-release"; exit 3; }

# The archive: the first source of this release that apt here knows of,
# in either the one-line or the deb822 form.
mirror=""
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  mirror="$(awk -v c="$codename" '$1 == "deb" { for (i = 2; i < NF; i++) if ($i !~ /^\[/ && $i ~ /:\/\// && $(i + 1) == c) { print $i; exit } }' "$f")"
  [ -n "$mirror" ] && break
done
if [ -z "$mirror" ]; then
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    mirror="$(awk -v c="$codename" '
      /^[ \t]*$/ { if (uri != "" && suite) { print uri; exit } uri = ""; suite = 0; next }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == c) suite = 1 }
      END { if (uri != "" && suite) print uri }' "$f" | head -n 1)"
    [ -n "$mirror" ] && break
  done
fi
[ -n "$mirror" ] || { say "no apt source for $codename found on this machine"; exit 3; }

variant=minbase
key="$({ echo "$codename $mirror $variant"; cat "${BASH_SOURCE[0]}"; } | sha256sum | cut -c1-12)"
root="$cache/$codename-$key"
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi
command -v debootstrap >/dev/null || { say "debootstrap is not installed (scripts/deps/install.list)"; exit 3; }
# Two runs on one machine make the root one after the other.
exec 9>"$cache/.lock"
flock 9
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi

say "debootstrap --variant=$variant $codename from $mirror into $root (first run only)"
started=$(date +%s)
rm -rf "$root" "$root.part"
if ! debootstrap --variant="$variant" "$codename" "$root.part" "$mirror" >"$cache/debootstrap.log" 2>&1; then
  say "debootstrap failed (last lines of $cache/debootstrap.log):"
  tail -n 5 "$cache/debootstrap.log" >&2
  rm -rf "$root.part"
  exit 3
fi
rm -f "$root.part"/var/cache/apt/archives/*.deb
mv "$root.part" "$root"
touch "$root/.complete"
say "made in $(( $(date +%s) - started )) s, $(du -sh "$root" | cut -f1)"
echo "$root"
