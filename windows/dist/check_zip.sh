#!/usr/bin/env bash
# Builds the Windows zip with cpack and checks what it holds:
#   check_zip.sh BUILD_DIR SCRATCH_DIR EXPECTED,... REQUIRED,...
# Exactly the expected files (the programs and README.txt) in one top
# folder, each program a 64-bit Windows executable, the required ones among
# them, and the read-me with Windows line ends naming each program.
set -uo pipefail
build="$1" scratch="$2" expected="$3" required="$4"
problems=0
bad() { echo "FAIL: $*"; problems=$((problems + 1)); }
ok() { echo "ok: $*"; }

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; echo "FAILED: cpack"; exit 1; }
zips=("$scratch"/*.zip)
[ -f "${zips[0]}" ] || { echo "FAILED: cpack made no zip"; exit 1; }
zip="${zips[0]}"
top="$(basename "$zip" .zip)"
ok "cpack: $(basename "$zip"), $(du -k "$zip" | cut -f1) kB"
unzip -l "$zip" | sed 's/^/  /'

mkdir -p "$scratch/x"
unzip -q "$zip" -d "$scratch/x" || bad "unzip"
got="$(cd "$scratch/x" && find . -type f | sed 's/^\.\///' | LC_ALL=C sort | tr '\n' ' ')"
want="$(echo "$expected" | tr ',' '\n' | sed "s|^|$top/|" | LC_ALL=C sort | tr '\n' ' ')"
[ "$got" = "$want" ] && ok "contents: $got" || bad "the zip holds: $got; expected: $want"

IFS=',' read -r -a need <<<"$required"
for name in "${need[@]}"; do
  [ -f "$scratch/x/$top/$name" ] || bad "$name is missing from the zip"
done
for exe in "$scratch/x/$top"/*.exe; do
  what="$(file -b "$exe")"
  [[ "$what" == PE32+\ executable*x86-64* ]] && ok "$(basename "$exe"): $what" || bad "$(basename "$exe") is not a 64-bit Windows program: $what"
  grep -q "$(basename "$exe")" "$scratch/x/$top/README.txt" || bad "README.txt does not name $(basename "$exe")"
done
readme="$scratch/x/$top/README.txt"
[ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")" ] && ok "README.txt has Windows line ends" ||
  bad "README.txt lines do not all end in CR LF"

if [ $problems -gt 0 ]; then echo "FAILED: $problems problem(s)"; exit 1; fi
echo "PASSED"
