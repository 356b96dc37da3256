#!/bin/sh
# SPDX-License-Identifier: MIT
# What --csv-all costs talven-host, against one unpaced rangefinder-sim on
# 127.0.0.1: the scan rate with --csv-all FILE beside the plain run's (the
# two take turns for three rounds, the best round of each counts), and the
# instructions per scan that callgrind counts on the polling loop's thread
# and in all threads (the formatter's included), each run over N and 2 x N
# scans and the difference divided by N, which leaves out the start.
# Instruction counts do not depend on the machine's load.
#
# usage: bench/csv_all.sh [BUILD_DIR] [SCANS] [CALLGRIND_SCANS]
#        (defaults: build/native, 3000, 200)
set -eu

build_dir=${1:-build/native}
scans=${2:-3000}
counted=${3:-200}
host=$build_dir/bin/talven-host
sim=$build_dir/bin/rangefinder-sim
for program in "$host" "$sim"; do
    [ -x "$program" ] || { echo "no $program: build talven-host and rangefinder-sim" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "valgrind not found" >&2; exit 1; }

. "$(dirname "$0")/simulator.sh"
start_unpaced_simulator "$sim"

plain=0
csv_all=0
for round in 1 2 3; do
    rate=$(rate_of "$host" "$scans")
    [ -n "$rate" ] || { echo "talven-host reported no rate (round $round)" >&2; exit 1; }
    plain=$(best "$plain" "$rate")
    rate=$(rate_of "$host" "$scans" --csv-all "$work/all.csv")
    [ -n "$rate" ] || { echo "talven-host --csv-all reported no rate (round $round)" >&2; exit 1; }
    csv_all=$(best "$csv_all" "$rate")
done

# Instructions of a run: "LOOP TOTAL", the first thread's and all threads'.
instructions() { # SCANS [OPTION...]
    runs=$1
    shift
    rm -f "$work"/cg.*
    timeout 600 valgrind --tool=callgrind --quiet --separate-threads=yes \
        --callgrind-out-file="$work/cg" "$host" --device "127.0.0.1:$port" --scans "$runs" \
        --quiet --json --plot '' "$@" >/dev/null 2>"$work/valgrind.err" \
        || { cat "$work/valgrind.err" >&2; exit 1; }
    for file in "$work"/cg-*; do
        sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$file" | tail -n 1
    done | awk 'NR == 1 { loop = $1 } { total += $1 } END { print loop, total }'
}

per_scan() { # NAME [OPTION...]
    name=$1
    shift
    once=$(instructions "$counted" "$@")
    twice=$(instructions $((2 * counted)) "$@")
    echo "$once $twice" | awk -v name="$name" -v n="$counted" '{
        printf "%-22s %10.0f instructions per scan on the loop thread, %10.0f in all\n",
            name, ($3 - $1) / n, ($4 - $2) / n }'
}

awk -v scans="$scans" -v plain="$plain" -v csv="$csv_all" 'BEGIN {
    printf "talven-host            %9.1f scans/s\n", plain
    printf "talven-host --csv-all  %9.1f scans/s\n", csv
    printf "ratio                  %9.3f  (best of 3 rounds of %d scans each)\n", csv / plain, scans
}'
per_scan "talven-host"
per_scan "talven-host --csv-all" --csv-all "$work/all.csv"
