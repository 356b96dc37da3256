#!/usr/bin/env bash
# A short run of the installed tools: talven-host --version and three scans
# against the installed rangefinder-sim on 127.0.0.1. The host has to name
# and load LIBRARY, the installed library, never one of a build tree.
# Usage: installed_run.sh BINDIR LIBRARY WORK_DIR
set -euo pipefail
bindir="$1" library="$2" work="$(realpath -m "$3")"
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
