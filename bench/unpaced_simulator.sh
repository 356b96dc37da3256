# SPDX-License-Identifier: MIT
# Sourced by the benchmarks that run talven-host against rangefinder-sim:
# a folder for their files in $work, and start_unpaced_simulator SIM, which
# starts SIM on 127.0.0.1, unpaced (--scan-period 0) so that the client
# sets the pace, and sets $port. Both go when the script exits.
work=$(mktemp -d)
sim_pid=
stop() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM

start_unpaced_simulator() { # SIMULATOR
    : >"$work/sim.out" # there before the simulator writes to it, for the first look
    "$1" --bind 127.0.0.1 --port 0 --scan-period 0 >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    port=
    tries=0
    while [ -z "$port" ]; do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/sim.out")
        [ -n "$port" ] && break
        tries=$((tries + 1))
        if [ "$tries" -gt 50 ] || ! kill -0 "$sim_pid" 2>/dev/null; then
            echo "rangefinder-sim did not start:" >&2
            cat "$work/sim.err" >&2
            exit 1
        fi
        sleep 0.1
    done
}

best() { # CURRENT CANDIDATE
    awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'
}

# The scan rate of one talven-host run against the simulator, from its JSON.
rate_of() { # HOST SCANS [OPTION...]
    rate_host=$1
    rate_scans=$2
    shift 2
    timeout 120 "$rate_host" --device "127.0.0.1:$port" --scans "$rate_scans" --quiet --json \
        --plot '' "$@" >"$work/host.json"
    sed -n 's/^ *"scan_rate_hz": *\([0-9.eE+-]*\),*$/\1/p' "$work/host.json"
}
