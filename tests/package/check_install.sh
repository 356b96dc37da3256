#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a Linux build into a staging prefix and uses it as an integrator
# would: exactly the expected files, a CMake project of its own that finds
# the package, the pkg-config file, and the installed tools.
# Usage: check_install.sh BUILD_DIR WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "$1")" work="$(realpath -m "$2")"
stage="$work/stage"
fail() { echo "check_install: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$stage" >"$work/install.log"
(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$work/files.txt"
diff -u "$here/linux-files.txt" "$work/files.txt" || fail "the staged files differ from linux-files.txt"
bash "$here/../docs/check_docs.sh" "$stage/share/doc/talven-tcp" || fail "links of the installed documents lead nowhere"
library="$stage/$(grep -v '/trace/' "$here/linux-files.txt" | grep -m1 '/libTALVEN_TCP\.so\.[0-9]*$')"
trace_library="$stage/$(grep -m1 '/trace/libTALVEN_TCP\.so\.[0-9]*$' "$here/linux-files.txt")"

# The version rule: any 1.x of the consumer's pointer width, nothing else.
version_file="$stage/$(grep -m1 'TALVEN_TCPConfigVersion\.cmake$' "$here/linux-files.txt")"
own=$(($(getconf LONG_BIT) / 8))
other=$((own == 8 ? 4 : 8))
for rule in "1.0 $own compatible" "0.9 $own incompatible" "2.0 $own incompatible" \
            "1.0 $other unsuitable"; do
  read -r wanted bytes expected <<<"$rule"
  answer="$(cmake -DVERSION_FILE="$version_file" -DWANTED="$wanted" -DWIDTH="$bytes" \
            -P "$here/version_rule.cmake" 2>&1)"
  [ "$answer" = "$expected" ] || fail "find_package(TALVEN_TCP $wanted) with $bytes-byte pointers: $answer, not $expected"
done

# The consumer is configured from a copy, so that it can reach nothing of
# the source tree.
cp -r "$here/consumer" "$work/consumer-src"
cmake -S "$work/consumer-src" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$stage" >"$work/consumer.log" \
  || { cat "$work/consumer.log"; fail "the consumer project did not configure"; }
cmake --build "$work/consumer" >>"$work/consumer.log" \
  || { cat "$work/consumer.log"; fail "the consumer project did not build"; }
"$work/consumer/talven_consumer" >"$work/consumer.out" \
  || { cat "$work/consumer.out"; fail "the CMake consumer failed"; }
echo "CMake consumer: $(tail -1 "$work/consumer.out")"
named="$(sed -n 's/^loaded //p' "$work/consumer.out")"
[ "$named" = "$library" ] || fail "TALVEN_TCP_LIBRARY_FILE is '$named', not $library"

# The same host source, with the pkg-config file's flags and the -fPIC
# that Qt 5 asks of every program built against it.
export PKG_CONFIG_PATH="$(dirname "$stage/$(grep -m1 'talven-tcp\.pc$' "$here/linux-files.txt")")"
library_file="$(pkg-config --variable=library_file talven-tcp)"
[ "$(realpath "$library_file")" = "$(realpath "$library")" ] || fail "talven-tcp.pc names '$library_file'"
# shellcheck disable=SC2046
g++ -std=c++11 -fPIC $(pkg-config --cflags talven-tcp) -DTALVEN_TCP_LIBRARY_FILE="\"$library_file\"" \
  "$here/consumer/consumer.cpp" -o "$work/pkgconfig-consumer" $(pkg-config --libs talven-tcp) -ldl
"$work/pkgconfig-consumer" >"$work/pkgconfig-consumer.out" \
  || { cat "$work/pkgconfig-consumer.out"; fail "the pkg-config consumer failed"; }
echo "pkg-config consumer: $(tail -1 "$work/pkgconfig-consumer.out")"

"$here/installed_run.sh" "$stage/bin" "$library" "$work/run" "$trace_library"
