#!/usr/bin/env bash
# The memory and speed of a replay over captures of 100, 10,000 and
# 100,000 scans recorded by talven-host --record: peak resident size
# (GNU time) of rangefinder-sim --list, of rangefinder-sim --replay
# unpaced with talven-host taking every scan from it, and of talven-host
# --sim-replay, with the replay's scan rate; each run ROUNDS times, the
# smallest and largest figures printed. No figure is asserted.
#
# Usage: bench/replay_memory.sh [BUILD_DIR [ROUNDS]]   (defaults build/native, 3)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/native}"
rounds="${2:-3}"
host="$build/bin/talven-host"
sim="$build/bin/rangefinder-sim"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

peak() { sed -n 's/^\tMaximum resident set size (kbytes): //p' "$1"; }
rate() { sed -n 's/.*"scan_rate_hz": \([0-9.]*\).*/\1/p' "$1"; }
range() { sort -n | awk 'NR==1{lo=$1} {hi=$1} END{printf "%s to %s", lo, hi}'; }

printf '%-8s %-10s %-22s %-22s %-22s %-22s\n' scans capture "--list peak KiB" \
  "--replay peak KiB" "--sim-replay peak KiB" "--sim-replay scans/s"
for scans in 100 10000 100000; do
  capture="$work/$scans.pcap"
  "$host" --scans "$scans" --sim-scan-period 0 --quiet --plot '' --record "$capture" >/dev/null
  list=() replay=() builtin=() rates=()
  for _ in $(seq "$rounds"); do
    /usr/bin/time -v "$sim" --replay "$capture" --list >/dev/null 2>"$work/list.time"
    list+=("$(peak "$work/list.time")")
    /usr/bin/time -v "$sim" --port 0 --replay "$capture" --replay-pacing unpaced \
      >"$work/sim.out" 2>"$work/sim.time" &
    simpid=$!
    while ! grep -q 'listening on' "$work/sim.out" 2>/dev/null; do sleep 0.05; done
    device="$(sed -n 's/^listening on //p' "$work/sim.out")"
    "$host" --device "$device" --scans "$scans" --quiet --plot '' --json >/dev/null
    kill -INT "$(pgrep -P "$simpid" rangefinder-sim)"
    wait "$simpid" || true
    replay+=("$(peak "$work/sim.time")")
    /usr/bin/time -v "$host" --sim-replay "$capture" --scans "$scans" --quiet --plot '' --json \
      >"$work/host.json" 2>"$work/host.time"
    builtin+=("$(peak "$work/host.time")")
    rates+=("$(rate "$work/host.json")")
  done
  printf '%-8s %-10s %-22s %-22s %-22s %-22s\n' "$scans" "$(du -k "$capture" | cut -f1) KiB" \
    "$(printf '%s\n' "${list[@]}" | range)" "$(printf '%s\n' "${replay[@]}" | range)" \
    "$(printf '%s\n' "${builtin[@]}" | range)" "$(printf '%s\n' "${rates[@]}" | range)"
done
