#!/bin/sh
# SPDX-License-Identifier: MIT
# Instructions per call of the idle poll, the scan request and the reply
# intake, counted by callgrind inside the entry point itself (its callees
# included). Each is counted over CALLS and over 2 x CALLS calls; the
# difference, divided by CALLS, leaves out what happens once (the allocator's
# first use of a size, say). Instruction counts do not depend on the
# machine's load.
#
# usage: bench/callgrind.sh [BUILD_DIR] [CALLS]   (defaults: build/native, 1000)
set -eu

build_dir=${1:-build/native}
calls=${2:-1000}
program=$build_dir/bench/instruction_count
[ -x "$program" ] || { echo "no $program: build the target instruction_count" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

instructions() { # OPERATION ENTRY_POINT CALLS
    out=$work/$1.$3.out
    timeout 120 valgrind --tool=callgrind --quiet --instr-atstart=no --collect-atstart=no \
        --toggle-collect="$2" --callgrind-out-file="$out" "$program" "$1" "$3"
    sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$out" | tail -n 1
}

count() { # OPERATION ENTRY_POINT
    once=$(instructions "$1" "$2" "$calls")
    twice=$(instructions "$1" "$2" $((2 * calls)))
    awk -v op="$1" -v once="$once" -v twice="$twice" -v calls="$calls" \
        'BEGIN { printf "%-14s %10.1f instructions per call\n", op, (twice - once) / calls }'
}

count idle-poll ComCommunication
count scan-request ComCommunication
count reply-intake DataCom
