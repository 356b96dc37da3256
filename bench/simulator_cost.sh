#!/bin/sh
# SPDX-License-Identifier: MIT
# What rangefinder-sim spends on a reply: the instructions callgrind counts
# in the whole simulator (every thread), unpaced on 127.0.0.1, while
# talven-host takes N scans from it, then 2 x N; the difference divided by N
# leaves out the start and the stop. The simulator bounds every end-to-end
# figure. Instruction counts do not depend on the machine's load.
#
# usage: bench/simulator_cost.sh [BUILD_DIR] [SCANS] [SCENE]
#        (defaults: build/native, 200, room)
set -eu

build_dir=${1:-build/native}
scans=${2:-200}
scene=${3:-room}
host=$build_dir/bin/talven-host
sim=$build_dir/bin/rangefinder-sim
for program in "$host" "$sim"; do
    [ -x "$program" ] || { echo "no $program: build talven-host and rangefinder-sim" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "valgrind not found" >&2; exit 1; }

. "$(dirname "$0")/simulator.sh"

# The simulator's instructions while the host takes SCANS scans.
instructions() { # SCANS
    start_simulator 300 valgrind --tool=callgrind --quiet --callgrind-out-file="$work/cg" \
        "$sim" --scan-period 0 --scene "$scene"
    timeout 600 "$host" --device "127.0.0.1:$port" --scans "$1" --quiet --plot '' >/dev/null 2>"$work/host.err" \
        || { echo "talven-host did not take its $1 scans:" >&2; cat "$work/host.err" >&2; exit 1; }
    kill -TERM "$sim_pid"
    wait "$sim_pid" || { cat "$work/sim.err" >&2; exit 1; }
    sim_pid=
    sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$work/cg" | tail -n 1
}

once=$(instructions "$scans")
twice=$(instructions $((2 * scans)))
awk -v once="$once" -v twice="$twice" -v n="$scans" -v scene="$scene" 'BEGIN {
    printf "rangefinder-sim --scene %s  %10.0f instructions per reply\n", scene, (twice - once) / n }'
