#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz preset (clang, the library and the libFuzzer targets) and
# runs each target for SECONDS, all at once, on a working copy of its seed
# corpus in BUILD_DIR (the committed seeds never grow). Prints executions
# and time per target; exits non-zero if any target finds a crash, a leak,
# a timeout or a broken check.
#
# Usage: fuzz/run.sh BUILD_DIR SECONDS [CMAKE_ARGUMENT...]
set -euo pipefail

if [ $# -lt 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 BUILD_DIR SECONDS [CMAKE_ARGUMENT...]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
seconds="$2"
shift 2
targets=(reply_intake_fuzzer reply_decoder_fuzzer frame_utils_fuzzer capture_reader_fuzzer
  trace_reader_fuzzer capture_reassembly_fuzzer serve_request_fuzzer)

mkdir -p "$build"
cmake -S "$root" --preset fuzz -B "$build" "$@" >"$build/configure.log" \
  || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

declare -A pids
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  cp "$root/fuzz/corpus/$target/"* "$work/"
  # Replies run to 2403 bytes; room for longer ones, the intake header, and
  # captures of two exchanges.
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" \
    >"$build/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if ! wait "${pids[$target]}"; then
    failed=1
    echo "=== $target FAILED (log: $build/$target.log, input: $artifacts)"
    tail -n 40 "$build/$target.log"
  fi
done

stat() { sed -n "s/^stat::$1: *//p" "$build/$2.log" | tail -n 1; }
printf '%-26s %14s %8s %10s %8s\n' target executions seconds exec/s corpus
for target in "${targets[@]}"; do
  runs="$(stat number_of_executed_units "$target")"
  time="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$build/$target.log" | tail -n 1)"
  printf '%-26s %14s %8s %10s %8s\n' "$target" "${runs:-?}" "${time:-?}" \
    "$(stat average_exec_per_sec "$target")" "$(ls "$build/corpus/$target" | wc -l)"
done
exit "$failed"
