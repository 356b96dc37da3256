#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks of the tree's own files that need no build: clang-format
# --dry-run (.clang-format) over every C++ file, and the licence of every
# source file in its first line (after a #! line). The files are
# scripts/tree_files.sh's, in a git checkout or not; none is read from
# standard input. Any finding, or no file to check, fails it.
#
# Usage: scripts/lint_sources.sh ROOT
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 ROOT" >&2
  exit 2
fi
root="$(cd "$1" && pwd -P)"
list="$(dirname "$0")/tree_files.sh"

start=$SECONDS
cpp_files="$("$list" "$root" '*.cpp' '*.h')"
mapfile -t formatted <<<"$cpp_files"
(cd "$root" && clang-format-14 --dry-run -Werror "${formatted[@]}" </dev/null)
echo "lint: clang-format clean, ${#formatted[@]} files ($((SECONDS - start)) s)"

sources="$("$list" "$root" '*.cpp' '*.h' '*.sh' '*.cmake' CMakeLists.txt '*.lua' '*.js' '*.html' '*.css')"
unlicensed=()
while IFS= read -r file; do
  head -n 2 "$root/$file" | grep -q 'SPDX-License-Identifier: MIT' || unlicensed+=("$file")
done <<<"$sources"
if [ "${#unlicensed[@]}" -gt 0 ]; then
  printf '%s: no SPDX-License-Identifier in its first line\n' "${unlicensed[@]}" >&2
  exit 1
fi
echo "lint: every source file names its licence, $(wc -l <<<"$sources") files"
