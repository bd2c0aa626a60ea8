#!/usr/bin/env bash
# Installs the Debian packages that are missing for the given package lists
# (scripts/deps/<name>.list); with no argument, every list.
# Runs apt-get update first, but only when something is actually missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

lists=("$@")
if [ ${#lists[@]} -eq 0 ]; then
  for f in "$here"/deps/*.list; do lists+=("$(basename "$f" .list)"); done
fi

wanted=()
for name in "${lists[@]}"; do
  file="$here/deps/$name.list"
  [ -f "$file" ] || { echo "deps.sh: no package list '$name'" >&2; exit 2; }
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    wanted+=("$pkg")
  done < "$file"
done

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
