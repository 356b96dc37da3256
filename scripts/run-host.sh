#!/usr/bin/env bash
# The main job: installs what is missing, builds the library and both tools
# (talven-host and rangefinder-sim), and runs talven-host against its
# built-in range finder simulator. Extra arguments go to talven-host (see
# talven-host --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TALVEN_BUILD_ROOT:-$root/build}/native"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALVEN_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target TALVEN_TCP talven-host rangefinder-sim
exec "$build/bin/talven-host" "$@"
