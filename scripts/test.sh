#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The Windows programs: cross-built with mingw-w64, then smoke-tested as real
# .exe files under wine on a private Xvfb, in a prefix kept in build-win/wine
# (created on the first run, reused after). Their portable logic was tested above.
if [ -f cmake/mingw-w64-x86_64.cmake ]; then
  cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
  cmake --build build-win -j "$jobs"
  ctest --test-dir build-win --output-on-failure
fi
