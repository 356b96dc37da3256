# SPDX-License-Identifier: MIT
# Sourced by the benchmarks that run talven-host against rangefinder-sim: a
# folder for their files in $work; start_simulator, which starts the
# simulator on 127.0.0.1 and sets $port; stop_simulator. The simulator and
# the folder go when the script exits.
work=$(mktemp -d)
sim_pid=
stop_simulator() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    sim_pid=
}
trap 'stop_simulator; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

# COMMAND is rangefinder-sim and its options, perhaps under taskset or
# valgrind; it gets TENTHS tenths of a second to name its port.
start_simulator() { # TENTHS COMMAND...
    start_tenths=$1
    shift
    stop_simulator
    : >"$work/sim.out" # there before the simulator writes to it, for the first look
    "$@" --bind 127.0.0.1 --port 0 >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    port=
    tries=0
    while [ -z "$port" ]; do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/sim.out")
        [ -n "$port" ] && break
        tries=$((tries + 1))
        if [ "$tries" -gt "$start_tenths" ] || ! kill -0 "$sim_pid" 2>/dev/null; then
            echo "rangefinder-sim did not start:" >&2
            cat "$work/sim.err" >&2
            exit 1
        fi
        sleep 0.1
    done
}

# Unpaced (--scan-period 0), so that the client sets the pace.
start_unpaced_simulator() { # SIMULATOR
    start_simulator 50 "$1" --scan-period 0
}

best() { # CURRENT CANDIDATE
    awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'
}

# The scan rate in talven-host's JSON.
rate_in() { # JSON_FILE
    sed -n 's/^ *"scan_rate_hz": *\([0-9.eE+-]*\),*$/\1/p' "$1"
}

# The scan rate of one talven-host run against the simulator.
rate_of() { # HOST SCANS [OPTION...]
    rate_host=$1
    rate_scans=$2
    shift 2
    timeout 120 "$rate_host" --device "127.0.0.1:$port" --scans "$rate_scans" --quiet --json \
        --plot '' "$@" >"$work/host.json"
    rate_in "$work/host.json"
}
