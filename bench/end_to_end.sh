#!/bin/sh
# SPDX-License-Identifier: MIT
# Scans per second of talven-host against rangefinder-sim on 127.0.0.1, and
# of raw_client, which sends the same 16-byte request and reads the 2403-byte
# reply on a plain socket, against the same simulator in the same run,
# unpaced (--scan-period 0) so that the client sets the pace. The
# ratio is the share of the raw round-trip rate that the host keeps. The two
# take turns for three rounds and the best round of each counts, which keeps
# a busy machine's stalls out of the figures.
#
# usage: bench/end_to_end.sh [BUILD_DIR] [SCANS]   (defaults: build/native, 3000)
set -eu

build_dir=${1:-build/native}
scans=${2:-3000}
host=$build_dir/bin/talven-host
sim=$build_dir/bin/rangefinder-sim
raw=$build_dir/bench/raw_client
for program in "$host" "$sim" "$raw"; do
    [ -x "$program" ] || { echo "no $program: build talven-host, rangefinder-sim and raw_client" >&2; exit 1; }
done

. "$(dirname "$0")/simulator.sh"
start_unpaced_simulator "$sim"

host_rate=0
raw_rate=0
for round in 1 2 3; do
    rate=$(rate_of "$host" "$scans")
    [ -n "$rate" ] || { echo "talven-host reported no rate (round $round)" >&2; exit 1; }
    host_rate=$(best "$host_rate" "$rate")

    rate=$(timeout 120 "$raw" "$port" "$scans" | sed -n 's/.*, \([0-9.]*\) scans\/s$/\1/p')
    [ -n "$rate" ] || { echo "raw_client reported no rate (round $round)" >&2; exit 1; }
    raw_rate=$(best "$raw_rate" "$rate")
done

awk -v scans="$scans" -v host="$host_rate" -v raw="$raw_rate" 'BEGIN {
    printf "talven-host  %9.1f scans/s\n", host
    printf "raw_client   %9.1f scans/s\n", raw
    printf "ratio        %9.3f  (best of 3 rounds of %d scans each)\n", host / raw, scans
}'
