#!/usr/bin/env bash
# Installs what is missing, builds Tessaron for Linux and starts the demo
# (the real main window over a simulated touch frame). Extra arguments are
# passed to the program.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
bash scripts/deps.sh base qt
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
demo=build/linux/demo/tessaron-demo
if [ ! -x "$demo" ]; then
  echo "run.sh: built; the demo program is not part of this tree yet" >&2
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; starting under a virtual X server (xvfb-run)" >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$demo" "$@"
fi
exec "$demo" "$@"
