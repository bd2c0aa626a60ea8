#!/usr/bin/env bash
# Builds the .deb from the build tree with cpack and checks it:
#   check_deb.sh BUILD_DIR SCRATCH_DIR EXPECTED_FILES
# - it is named tessaron, its dependencies were computed (dpkg-shlibdeps)
#   and its maintainer scripts are in place;
# - it holds exactly the expected files: nothing of the simulated parts,
#   tests, demo or build tree;
# - lintian finds no error (its warnings and remarks are shown).
# The package is left in SCRATCH_DIR for the check in a clean Debian root.
# Exit 77 when a tool it needs is missing here.
set -uo pipefail
build="$1" scratch="$2" expected="$3"
problems=0
bad() { echo "FAIL: $*"; problems=$((problems + 1)); }
ok() { echo "ok: $*"; }
for tool in cpack dpkg-deb dpkg-shlibdeps fakeroot lintian; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed here (scripts/deps/install.list)"; exit 77; }
done

rm -rf "$scratch"
mkdir -p "$scratch"
started=$(date +%s)
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAILED: cpack"
  exit 1
fi
rm -rf "$scratch/_CPack_Packages"
debs=("$scratch"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$scratch"; echo "FAILED: cpack made ${#debs[@]} packages"; exit 1; }
deb="${debs[0]}"
ok "cpack: $(basename "$deb") in $(( $(date +%s) - started )) s, $(du -k "$deb" | cut -f1) kB"

# ---- control ---------------------------------------------------------------------------
dpkg-deb -f "$deb" Package Version Architecture Depends Section | sed 's/^/  /'
[ "$(dpkg-deb -f "$deb" Package)" = tessaron ] || bad "the package is not named tessaron"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
  [[ ", $depends" == *", $lib "* ]] || bad "Depends does not name $lib (computed dependencies?)"
done
# Native on Wayland desktops where the platform plug-in can be had.
[[ ", $(dpkg-deb -f "$deb" Recommends)," == *", qt6-wayland,"* ]] || bad "Recommends does not name qt6-wayland"
mkdir -p "$scratch/control"
dpkg-deb -e "$deb" "$scratch/control"
for script in postinst postrm; do
  [ -x "$scratch/control/$script" ] && grep -q 'udevadm trigger --subsystem-match=usbmisc' "$scratch/control/$script" ||
    bad "$script does not re-trigger the hiddev nodes"
done

# ---- contents --------------------------------------------------------------------------
grep -v '^#' "$expected" | LC_ALL=C sort >"$scratch/expected.txt"
dpkg-deb -c "$deb" >"$scratch/contents-long.txt"
awk '$1 !~ /^d/ { p = $6; sub(/^\./, "", p); print p }' "$scratch/contents-long.txt" | LC_ALL=C sort >"$scratch/contents.txt"
if diff -u "$scratch/expected.txt" "$scratch/contents.txt"; then
  ok "contents: $(wc -l <"$scratch/contents.txt") files, as expected"
else
  bad "the package's files differ from $expected"
fi
others="$(awk '$2 != "root/root"' "$scratch/contents-long.txt")"
[ -z "$others" ] || { echo "$others"; bad "files in the package not owned by root"; }

# ---- lintian ---------------------------------------------------------------------------
lintian --tag-display-limit 0 --display-info "$deb" >"$scratch/lintian.txt" 2>&1
echo "lintian (exit $?):"
sed 's/^/  /' "$scratch/lintian.txt"
if grep -q '^E: ' "$scratch/lintian.txt"; then bad "lintian reports errors"
else ok "lintian: no errors, $(grep -c '^W: ' "$scratch/lintian.txt") warning(s), $(grep -c '^I: ' "$scratch/lintian.txt") remark(s)"; fi

if [ $problems -gt 0 ]; then echo "FAILED: $problems problem(s)"; exit 1; fi
echo "PASSED"
