#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: installs what building and running the tools needs (no
# test packages), builds the library and both tools (talven-host and
# rangefinder-sim), and runs talven-host against its built-in range finder
# simulator. Extra arguments go to talven-host (see talven-host --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TALVEN_BUILD_ROOT:-$root/build}/native"

"$root/scripts/setup.sh" tools
# The tests and benchmarks need packages of their own; the test command
# turns them on again in this folder.
cmake -S "$root" -G Ninja -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALVEN_BUILD_TOOLS=ON \
  -DTALVEN_BUILD_TESTS=OFF -DTALVEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target TALVEN_TCP talven-host rangefinder-sim
exec "$build/bin/talven-host" "$@"
