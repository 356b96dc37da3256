#!/bin/sh
# SPDX-License-Identifier: MIT
# What talven-host --view costs the polling loop, against rangefinder-sim
# on 127.0.0.1: runs with and without the window take turns, round after
# round, the host on the cores given (taskset), the simulator on a core of
# its own. Unpaced (--scan-period 0): the scan rate with the window over
# the rate without it, and the CPU time per scan of each. At a real range
# finder's pace (10 scans a second): the share of a core each takes. CPU
# times are those of a run of 2 x N scans less those of a run of N, which
# leaves out the start (Qt, the window) and the end; GNU time gives them
# to 10 ms, a tenth of a per cent of a core over the paced runs' extra 5 s.
# Each figure: the
# median, then the smallest to the largest, of the rounds. The window
# closes itself once the run has ended and its last scan is drawn (a test
# setting of the view, TALVEN_HOST_VIEW_CLOSE_AFTER). Without a display it
# runs itself under xvfb-run.
#
# usage: bench/view_cost.sh [BUILD_DIR] [ROUNDS] [SCANS] [HOST_CORES] [SIM_CORE]
#        (defaults: build/native, 7, 10000, 0, 2)
set -eu

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run --auto-servernum --server-args="-screen 0 1600x1300x24 -nolisten tcp" \
        sh "$0" "$@"
fi
build_dir=${1:-build/native}
rounds=${2:-7}
scans=${3:-10000}
host_cores=${4:-0}
sim_core=${5:-2}
host=$build_dir/bin/talven-host
sim=$build_dir/bin/rangefinder-sim
for program in "$host" "$sim"; do
    [ -x "$program" ] || { echo "no $program: build talven-host and rangefinder-sim" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) not found" >&2; exit 1; }

. "$(dirname "$0")/simulator.sh"

# One run: "RATE CPU_SECONDS".
run() { # SCANS [OPTION...]
    run_scans=$1
    shift
    TALVEN_HOST_VIEW_CLOSE_AFTER=1000000000 timeout 300 /usr/bin/time -f '%U %S' -o "$work/time" \
        taskset -c "$host_cores" "$host" --device "127.0.0.1:$port" --scans "$run_scans" \
        --quiet --json --plot '' "$@" >"$work/host.json" 2>"$work/host.err" \
        || { cat "$work/host.err" >&2; exit 1; }
    rate=$(rate_in "$work/host.json")
    awk -v rate="$rate" '{ print rate, $1 + $2 }' "$work/time"
}

# A round of one kind: "RATE CPU_SECONDS_OF_N_MORE_SCANS", the rate of the
# longer run.
round() { # SCANS [OPTION...]
    round_scans=$1
    shift
    short=$(run "$round_scans" "$@")
    long=$(run $((2 * round_scans)) "$@")
    echo "$short $long" | awk '{ print $3, $4 - $2 }'
}

# "MEDIAN (MIN to MAX)" of the numbers on standard input.
spread() { # FORMAT
    sort -g | awk -v f="$1" '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf f " (" f " to " f ")\n", m, v[1], v[NR] }'
}

echo "talven-host on core(s) $host_cores, rangefinder-sim on core $sim_core, $rounds rounds"
start_simulator 50 taskset -c "$sim_core" "$sim" --scan-period 0
: >"$work/unpaced"
for i in $(seq "$rounds"); do
    plain=$(round "$scans")
    viewed=$(round "$scans" --view)
    echo "$plain $viewed" | awk -v n="$scans" -v i="$i" '{
        printf "unpaced round %d: %.0f and %.0f scans/s, ratio %.3f; CPU per scan %.1f and %.1f us\n",
            i, $1, $3, $3 / $1, $2 / n * 1e6, $4 / n * 1e6
        print $3 / $1, $2 / n * 1e6, $4 / n * 1e6 > "/dev/stderr" }' 2>>"$work/unpaced"
done
paced_scans=50
start_simulator 50 taskset -c "$sim_core" "$sim" --scan-period 100
: >"$work/paced"
for i in $(seq "$rounds"); do
    plain=$(round "$paced_scans")
    viewed=$(round "$paced_scans" --view)
    # The N more scans take N tenths of a second.
    echo "$plain $viewed" | awk -v s="$paced_scans" -v i="$i" '{
        printf "10 Hz round %d: %.1f and %.1f scans/s; a core %.2f %% and %.2f %%\n",
            i, $1, $3, $2 / (s / 10) * 100, $4 / (s / 10) * 100
        print $2 / (s / 10) * 100, $4 / (s / 10) * 100 > "/dev/stderr" }' 2>>"$work/paced"
done
echo
echo "unpaced, rate with the window over the rate without: $(cut -d' ' -f1 "$work/unpaced" | spread %.3f)"
echo "unpaced, CPU per scan without the window, us:       $(cut -d' ' -f2 "$work/unpaced" | spread %.1f)"
echo "unpaced, CPU per scan with the window, us:          $(cut -d' ' -f3 "$work/unpaced" | spread %.1f)"
echo "10 Hz, share of a core without the window, %:       $(cut -d' ' -f1 "$work/paced" | spread %.2f)"
echo "10 Hz, share of a core with the window, %:          $(cut -d' ' -f2 "$work/paced" | spread %.2f)"
