#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test command: installs what is missing, then builds and tests every
# flavour. Static analysis (clang-tidy, clang-format) first; 64-bit and
# 32-bit x86, each plain and with AddressSanitizer and
# UndefinedBehaviorSanitizer; ThreadSanitizer for the concurrency tests;
# given a prebuilt Qt 4.8 tree (TALVEN_QT4_TREE, holding linux-i386/ and
# mingw32/), the real target: Qt 4.8.7 on 32-bit x86 and the Windows DLL
# under Wine; the install and the Debian package; then each fuzz target for
# a bounded time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_root="${TALVEN_BUILD_ROOT:-$root/build}"
jobs="$(nproc)"
qt4_tree=""
if [ -n "${TALVEN_QT4_TREE:-}" ]; then
  qt4_tree="$(cd "$TALVEN_QT4_TREE" && pwd)" \
    || { echo "TALVEN_QT4_TREE=$TALVEN_QT4_TREE is not a folder" >&2; exit 2; }
fi

# Each build is a configure preset of CMakePresets.json (which an IDE opens
# too), in the build folder here. A preset states every TALVEN_BUILD_
# option, so a folder that scripts/run-host.sh configured for the tools
# alone runs every test again; the trace build of the library is on in all
# but the Windows tools' and the fuzz builds. Every build of
# the test command takes warnings as errors (users' builds need not); the
# sanitized presets keep one warning a warning: GCC 12's false
# maybe-uninitialized in <regex>.
werror=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON
configure() {
  local preset="$1" build="$2"
  shift 2
  # The presets build with Ninja: a folder configured by hand with another
  # generator is configured afresh (its build files, not what it built).
  if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
  cmake -S "$root" --preset "$preset" -B "$build" "$werror" "$@" >"$build.configure.log" \
    || { cat "$build.configure.log"; return 1; }
}
# The presets read the Qt 4.8 tree from the environment.
if [ -n "$qt4_tree" ]; then
  export TALVEN_QT4_TREE="$qt4_tree"
fi
# One locale for every run, whatever the caller's: UTF-8, which the
# Windows tools' tests need for their non-ASCII paths under Wine, and
# messages in English, as the tests expect them.
export LC_ALL=C.UTF-8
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
  configure "$name" "$build_root/$name" "$@"
  # A flavour that runs some labels builds only their tests.
  local targets=()
  [ -n "$label" ] && targets=(--target $(printf 'tests-%s ' ${label//|/ }))
  cmake --build "$build_root/$name" -j "$jobs" "${targets[@]}"
  echo "=== $name: test"
  ctest --test-dir "$build_root/$name" --output-on-failure -j "$jobs" ${label:+-L "$label"}
}

# The Windows DLL as integrators build it (library only, C++11, nothing of
# tools/), and its trace build beside it; their export and import tables
# read from the DLLs, the boundary tests built for Windows and run under
# Wine against both, and the ZIP of the ordinary one.
win32_flavour() {
  local dll="$build_root/win32/dll" tests="$build_root/win32/tests" qt="$qt4_tree/mingw32"
  local prefix="$build_root/win32/wine-prefix"
  mkdir -p "$build_root/win32"
  echo "=== win32: configure and build TALVEN_TCP.dll, library only"
  configure win32-dll "$dll"
  cmake --build "$dll" -j "$jobs"
  "$root/tests/windows/check_library_only_build.sh" "$dll"
  echo "=== win32: configure and build the Windows tests"
  cmake -S "$root/tests/windows" -G Ninja -B "$tests" "$werror" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32-posix.cmake" \
    -DTALVEN_QT4_ROOT="$qt" -DTALVEN_DLL="$dll/driver/TALVEN_TCP.dll" -DTALVEN_WINE_PREFIX="$prefix" \
    -DTALVEN_TRACE_DLL="$dll/driver/trace/TALVEN_TCP.dll" \
    >"$tests.configure.log" || { cat "$tests.configure.log"; return 1; }
  cmake --build "$tests" -j "$jobs"
  echo "=== win32: test, under Wine"
  ctest --test-dir "$tests" --output-on-failure -j "$jobs"
  echo "=== win32: the Windows ZIP of the library-only build"
  "$root/tests/package/check_win32_zip.sh" "$dll" "$dll/driver/TALVEN_TCP.dll" "$build_root/win32/zip-driver"
  win32_tools "$dll/driver/TALVEN_TCP.dll" "$prefix"
}

# talven-host.exe, rangefinder-sim.exe and talven-trace.exe built beside
# the DLL into their unpack-and-run folder, then run under Wine against the
# Linux tools of the native flavour's build, configured once more to name
# them (the native flavour itself leaves them out): the Windows host's built-in
# simulator, the end-to-end table once more with the Windows host, the
# Linux host against the Windows simulator, each host given the other
# platform's library, and the Windows host's trace through the trace DLL
# replayed by the Linux talven-trace and by talven-trace.exe.
win32_tools() {
  local dll="$1" prefix="$2" tools="$build_root/win32/tools" linux="$build_root/native"
  local trace_dll="${1%/*}/trace/TALVEN_TCP.dll"
  local started=$SECONDS
  echo "=== win32: configure and build the Windows tools and their folder"
  configure win32-tools "$tools" -DTALVEN_DLL="$dll" -DTALVEN_TRACE_DLL="$trace_dll"
  cmake --build "$tools" -j "$jobs"
  echo "=== win32: configure and build the Linux tools and tests that meet them"
  configure native "$linux" -DTALVEN_WINDOWS_TOOLS="$tools/tools-dist" \
    -DTALVEN_WINDOWS_TRACE_DLL="$trace_dll" -DTALVEN_WINE_PREFIX="$prefix"
  cmake --build "$linux" -j "$jobs" --target windows_tools_test host_e2e_tests trace_files_test \
    talven-trace
  echo "=== win32: the traces the trace DLL wrote under Wine, read by the Linux reader"
  for site in trace-site trace-site-1G trace-cost-site; do
    TALVEN_TRACE_FOLDER="$build_root/win32/tests/$site/traces" TALVEN_TRACE_PLATFORM=windows \
      "$linux/tests/trace/trace_files_test"
  done
  echo "=== win32: test the Windows tools, under Wine"
  ctest --test-dir "$linux" --output-on-failure -L windows-tools
  echo "=== win32: the one Windows ZIP, the driver and the tools just tested"
  "$root/tests/package/check_win32_zip.sh" "$tools" "$dll" "$build_root/win32/zip"
  echo "=== win32: the Windows tools took $((SECONDS - started)) s"
}

run() {
  case "$1" in
    # The Windows tools' tests are the win32 flavour's, in native's build.
    native) flavour native "" -DTALVEN_WINDOWS_TOOLS= ;;
    x86 | asan | asan-x86) flavour "$1" "" ;;
    tsan) flavour tsan "concurrency|simulator" ;;
    qt4-x86) need_qt4_tree qt4-x86; flavour qt4-x86 "" ;;
    win32) need_qt4_tree win32; win32_flavour ;;
    package) package_flavour ;;
    lint)
      echo "=== lint: clang-tidy and clang-format"
      "$root/scripts/lint.sh" "$build_root/lint" ;;
    fuzz)
      echo "=== fuzz: each libFuzzer target for ${TALVEN_FUZZ_SECONDS:-60} s"
      ASAN_OPTIONS=detect_leaks=1 "$root/fuzz/run.sh" "$build_root/fuzz" "${TALVEN_FUZZ_SECONDS:-60}" "$werror" ;;
    *) echo "unknown flavour '$1'" >&2; return 2 ;;
  esac
}

# The install and the Debian package of a 64-bit Release build of the
# library, its trace build and the tools: a staging prefix used by a consumer project, then
# the .deb, which is installed, run and removed only when run as root.
package_flavour() {
  local build="$build_root/package"
  echo "=== package: configure and build"
  configure package "$build"
  cmake --build "$build" -j "$jobs"
  echo "=== package: staged install, consumer project, installed tools"
  "$root/tests/package/check_install.sh" "$build" "$build_root/package-install"
  echo "=== package: Debian package"
  "$root/tests/package/check_deb.sh" "$build" "$build_root/package-deb"
}

need_qt4_tree() {
  [ -n "$qt4_tree" ] && return
  echo "flavour $1 needs a Qt 4.8 tree: set TALVEN_QT4_TREE" >&2
  return 2
}

# Every flavour by default (the Qt 4.8.7 ones when there is a tree); name
# some to run only those.
flavours=()
skipped=()
skip_reason=""
if [ "$#" -eq 0 ]; then
  flavours=(lint native x86 asan asan-x86 tsan)
  if [ -n "$qt4_tree" ]; then
    flavours+=(qt4-x86 win32)
  else
    skipped=(qt4-x86 win32)
    skip_reason="no Qt 4.8 tree (set TALVEN_QT4_TREE), see docs/building.md"
    echo "=== ${skipped[*]}: skipped, $skip_reason"
  fi
  flavours+=(package fuzz)
fi
for name in "$@"; do
  for one in $name; do flavours+=("$one"); done
done

# The last lines say what ran, what was skipped and why, and what did not
# pass: a skipped real target is not lost thousands of lines above.
passed=()
current=""
closing() {
  echo "=== summary"
  [ "${#passed[@]}" -eq 0 ] || printf '  %-9s passed in %s\n' "${passed[@]}"
  [ -z "$current" ] || echo "  $(printf '%-9s' "$current") FAILED after $((SECONDS - started)) s"
  local name count=$((${#passed[@]} / 2)) word=flavours verdict
  for name in "${skipped[@]}"; do printf '  %-9s skipped: %s\n' "$name" "$skip_reason"; done
  [ "$count" -ne 1 ] || word=flavour
  verdict="$count $word passed"
  [ -z "$current" ] || verdict="$current failed; $verdict before it"
  [ "${#skipped[@]}" -eq 0 ] || verdict+=", ${#skipped[@]} skipped: $skip_reason"
  echo "=== $verdict"
}

"$root/scripts/setup.sh" "${flavours[@]}"
mkdir -p "$build_root"
trap closing EXIT
for one in "${flavours[@]}"; do
  started=$SECONDS
  current="$one"
  run "$one"
  current=""
  passed+=("$one" "$((SECONDS - started)) s")
  echo "=== $one: passed in $((SECONDS - started)) s"
done
