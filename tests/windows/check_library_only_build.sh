#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A library-only build (tools, tests and benchmarks off), as integrators run
# it with an older MinGW: every C++ file it compiles is compiled as C++11,
# and none of them is of the tools (tools/), which need C++17. (The trace
# build's version resource goes through windres.)
# Usage: check_library_only_build.sh BUILD_FOLDER
set -euo pipefail
commands="$1/compile_commands.json"
failed=0
while read -r line; do
  case "$line" in *windres\ *) continue ;; esac
  file="${line##*-c }"
  standards="$(grep -o -- ' -std=[^ ]*' <<<"$line" | tr -d ' ' | tr '\n' ' ' || true)"
  [ "$standards" = "-std=c++11 " ] || { echo "FAIL: $file is compiled with ${standards:-no -std}"; failed=1; }
  case "$file" in */tools/*) echo "FAIL: a library-only build compiles $file"; failed=1 ;; esac
done < <(sed -n 's/^ *"command": "\(.*\)",\{0,1\}$/\1/p' "$commands")
[ "$failed" -eq 0 ] && echo "library-only build: $(grep -c '"command".*-std=' "$commands") C++ files, all -std=c++11, none of tools/"
exit "$failed"
