#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A short run of the installed tools: talven-host --version and three scans
# against the installed rangefinder-sim on 127.0.0.1. The host has to name
# and load LIBRARY, the installed library, never one of a build tree. Then
# TRACE_LIBRARY, the installed trace build, copied with its sample settings
# into a folder as on a site: the installed host writes a trace there and
# the installed talven-trace replays it on LIBRARY.
# Usage: installed_run.sh BINDIR LIBRARY WORK_DIR TRACE_LIBRARY
set -euo pipefail
bindir="$1" library="$2" work="$(realpath -m "$3")" trace_library="$4"
mkdir -p "$work"
cd "$work"

fail() { echo "installed_run: $*" >&2; exit 1; }
same_file() { [ "$(realpath -e "$1" 2>/dev/null)" = "$(realpath -e "$2")" ]; }

"$bindir/rangefinder-sim" --version
version="$("$bindir/talven-host" --version)"
echo "$version"
named="$(sed -n 's/^library: //p' <<<"$version")"
same_file "$named" "$library" || fail "talven-host --version names '$named', not $library"

"$bindir/rangefinder-sim" --port 0 >sim.out 2>sim.err &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^listening on ' sim.out && break
  kill -0 "$sim" 2>/dev/null || fail "rangefinder-sim ended: $(cat sim.err)"
  sleep 0.05
done
address="$(sed -n 's/^listening on //p' sim.out)"
[ -n "$address" ] || fail "rangefinder-sim printed no address within 5 s"

timeout 30 "$bindir/talven-host" --device "$address" --scans 3 --timeout 2000 --json --plot '' >run.json \
  || fail "talven-host exited $?: $(cat run.json)"
grep -q '"scans_done": *3' run.json || fail "three scans wanted: $(cat run.json)"
loaded="$(sed -n 's/^ *"library": *"\(.*\)",\{0,1\}$/\1/p' run.json)"
same_file "$loaded" "$library" || fail "the run's JSON names library '$loaded', not $library: $(cat run.json)"
echo "installed talven-host took 3 scans from the installed rangefinder-sim with $loaded"

mkdir site
cp "$trace_library" "$(dirname "$trace_library")/TALVEN_TCP.trace.ini" site/
timeout 30 "$bindir/talven-host" --library "$work/site/$(basename "$trace_library")" --scans 2 \
  --sim-scan-period 0 --plot '' --quiet >/dev/null 2>site.err || fail "the traced run exited $?: $(cat site.err)"
traces=(site/*.trace)
[ -f "${traces[0]}" ] || fail "the trace build wrote no trace: $(cat site/*.status.txt 2>/dev/null)"
replay="$(timeout 30 "$bindir/talven-trace" replay "${traces[0]}")" || fail "talven-trace replay exited $?: $replay"
same_file "$(sed -n 's/^replaying .* against //p' <<<"$replay")" "$library" \
  || fail "talven-trace replayed on another library than $library: $replay"
grep -q '^all [0-9]* calls matched' <<<"$replay" || fail "the replay did not match: $replay"
echo "installed talven-trace replayed the installed trace build's trace: $(tail -1 <<<"$replay")"
