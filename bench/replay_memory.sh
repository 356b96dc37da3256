#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The memory and speed of a replay over captures of 100, 10,000 and
# 100,000 scans recorded by talven-host --record (one connection each),
# and over captures of 100 and 100,000 connections of one scan each
# (bench/many_connections, as a host that reconnects for every scan
# records them): peak resident size (GNU time) of rangefinder-sim --list,
# of rangefinder-sim --replay unpaced with talven-host --device taking
# every scan from it, and of talven-host --sim-replay (at the range
# finder's recorded pace), with the scan rate of both replays as
# talven-host's JSON gives it, and that of the recording run. Each run
# ROUNDS times; each figure printed as the median, then the smallest to
# the largest. No figure is asserted. Its calls work with the builds of
# earlier versions too, for the figures before and after a change:
# RECORD_BUILD names the build whose talven-host records the captures
# (default BUILD_DIR), so that two builds can replay captures of the same
# pace; CONNECTIONS=0 leaves out the captures of many connections (which
# need bench/many_connections of RECORD_BUILD).
#
# Usage: bench/replay_memory.sh [BUILD_DIR [ROUNDS [RECORD_BUILD]]]
#        (defaults build/native, 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/native}"
rounds="${2:-5}"
recorder="${3:-$build}/bin/talven-host"
forger="${3:-$build}/bench/many_connections"
host="$build/bin/talven-host"
sim="$build/bin/rangefinder-sim"
work="$(mktemp -d)"
simpid="" # GNU time's, whose child is the simulator
cleanup() {
  [ -n "$simpid" ] && kill -TERM $(pgrep -P "$simpid") 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

peak() { sed -n 's/^\tMaximum resident set size (kbytes): //p' "$1"; }
rate() { sed -n 's/.*"scan_rate_hz": \([0-9]*\).*/\1/p' "$1"; }
# "median (smallest to largest)" of the numbers on standard input.
spread() {
  sort -n | awk '{v[NR]=$1} END{printf "%s (%s to %s)", v[int((NR+1)/2)], v[1], v[NR]}'
}

# The unpaced replay of $1 for $2 scans: the simulator's peak into
# sim.time, the host's JSON into replay.json.
replay_unpaced() {
  rm -f "$work/sim.out"
  /usr/bin/time -v "$sim" --port 0 --replay "$1" --replay-pacing unpaced \
    >"$work/sim.out" 2>"$work/sim.time" &
  simpid=$!
  # The simulator reads the whole capture before it listens: up to 120 s.
  for _ in $(seq 2400); do
    grep -q 'listening on' "$work/sim.out" 2>/dev/null && break
    kill -0 "$simpid" 2>/dev/null || break
    sleep 0.05
  done
  device="$(sed -n 's/^listening on //p' "$work/sim.out")"
  [ -n "$device" ] || { echo "rangefinder-sim did not start on $1" >&2; exit 1; }
  "$host" --device "$device" --scans "$2" --quiet --plot '' --json >"$work/replay.json" \
    2>/dev/null
  kill -TERM $(pgrep -P "$simpid")
  wait "$simpid" || true
  simpid=""
}

# The figures of one capture, $1, replayed for $2 scans, under the label $3.
measure() {
  local capture="$1" scans="$2" label="$3"
  list=() replay=() replayRates=() builtin=() builtinRates=()
  for _ in $(seq "$rounds"); do
    /usr/bin/time -v "$sim" --replay "$capture" --list >/dev/null 2>"$work/list.time"
    list+=("$(peak "$work/list.time")")
    replay_unpaced "$capture" "$scans"
    replay+=("$(peak "$work/sim.time")")
    replayRates+=("$(rate "$work/replay.json")")
    /usr/bin/time -v "$host" --sim-replay "$capture" --scans "$scans" --quiet --plot '' --json \
      >"$work/host.json" 2>"$work/host.time"
    builtin+=("$(peak "$work/host.time")")
    builtinRates+=("$(rate "$work/host.json")")
  done
  printf '%-9s %-11s %-26s %-26s %-26s %-26s %-26s %s\n' "$label" \
    "$(du -k "$capture" | cut -f1) KiB" "$(printf '%s\n' "${list[@]}" | spread)" \
    "$(printf '%s\n' "${replay[@]}" | spread)" "$(printf '%s\n' "${replayRates[@]}" | spread)" \
    "$(printf '%s\n' "${builtin[@]}" | spread)" "$(printf '%s\n' "${builtinRates[@]}" | spread)" \
    "${4:-}"
}

printf '%-9s %-11s %-26s %-26s %-26s %-26s %-26s %s\n' scans capture "--list peak KiB" \
  "--replay peak KiB" "--replay scans/s" "--sim-replay peak KiB" "--sim-replay scans/s" \
  "recording scans/s"
for scans in 100 10000 100000; do
  capture="$work/$scans.pcap"
  "$recorder" --scans "$scans" --sim-scan-period 0 --quiet --plot '' --json --record "$capture" \
    >"$work/record.json" 2>/dev/null
  measure "$capture" "$scans" "$scans" "$(rate "$work/record.json")"
done
if [ "${CONNECTIONS:-1}" != 0 ]; then
  printf '%s\n' "connections of one scan each:"
  for connections in 100 100000; do
    capture="$work/$connections-connections.pcap"
    "$forger" "$connections" "$capture"
    measure "$capture" "$connections" "$connections"
  done
fi
