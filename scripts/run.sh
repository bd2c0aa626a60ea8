#!/usr/bin/env bash
# Installs what is missing, builds Tessaron for Linux and starts the demo
# (the real main window over a simulated touch frame). Extra arguments are
# passed to the program.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
bash scripts/deps.sh base qt
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
# Only the demo and what it links: the tests, benchmarks and the kernel rig
# are built by scripts/test.sh, and would keep a newcomer waiting here.
cmake --build build -j "$(nproc)" --target tessaron-demo
demo=build/linux/demo/tessaron-demo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; starting under a virtual X server (xvfb-run)" >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$demo" "$@"
fi
exec "$demo" "$@"
