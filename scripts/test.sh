#!/usr/bin/env bash
# The test command: installs what is missing, then builds and tests every
# flavour. 64-bit and 32-bit x86, each plain and with AddressSanitizer and
# UndefinedBehaviorSanitizer; ThreadSanitizer for the concurrency tests;
# then each fuzz target for a bounded time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_root="${TALVEN_BUILD_ROOT:-$root/build}"
jobs="$(nproc)"

"$root/scripts/setup.sh"

# The benchmarks run in the 64-bit Release build only.
x86=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386-linux-gnu.cmake" -DTALVEN_BUILD_BENCH=OFF)
# Sanitizer flags go through CXXFLAGS, which CMake adds to the tool chain's
# own flags (-m32) rather than replacing them.
sanitize=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVEN_BUILD_BENCH=OFF)
asan_flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Full allocation stacks, so that the leak suppressions can name QtGui's
# frames, which carry no frame pointers.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

flavour() {
  local name="$1" label="$2"
  shift 2
  echo "=== $name: configure and build"
  cmake -S "$root" -B "$build_root/$name" "$@" >"$build_root/$name.configure.log" \
    || { cat "$build_root/$name.configure.log"; return 1; }
  cmake --build "$build_root/$name" -j "$jobs"
  echo "=== $name: test"
  ctest --test-dir "$build_root/$name" --output-on-failure -j "$jobs" ${label:+-L "$label"}
}

run() {
  case "$1" in
    native) flavour native "" -DCMAKE_BUILD_TYPE=Release ;;
    x86) flavour x86 "" -DCMAKE_BUILD_TYPE=Release "${x86[@]}" ;;
    asan) CXXFLAGS="$asan_flags" flavour asan "" "${sanitize[@]}" ;;
    asan-x86) CXXFLAGS="$asan_flags" flavour asan-x86 "" "${sanitize[@]}" "${x86[@]}" ;;
    tsan) CXXFLAGS=-fsanitize=thread flavour tsan "concurrency|simulator" "${sanitize[@]}" ;;
    fuzz)
      echo "=== fuzz: each libFuzzer target for ${TALVEN_FUZZ_SECONDS:-60} s"
      ASAN_OPTIONS=detect_leaks=1 "$root/fuzz/run.sh" "$build_root/fuzz" "${TALVEN_FUZZ_SECONDS:-60}" ;;
    *) echo "unknown flavour '$1'" >&2; return 2 ;;
  esac
}

# Every flavour by default; name some to run only those.
mkdir -p "$build_root"
for name in "${@:-native x86 asan asan-x86 tsan fuzz}"; do
  for one in $name; do run "$one"; done
done
echo "=== all flavours passed"
