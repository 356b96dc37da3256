#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static analysis of the project's own sources, failing on any finding:
# clang-tidy (.clang-tidy) over the compile commands of the lint preset (a
# clang configure with every part on, fuzz targets included), in parallel,
# with a line of progress for each tenth of the files; then
# scripts/lint_sources.sh: clang-format and the licence lines over the
# tree's files, in a git checkout or not; luacheck over the Wireshark
# dissector (tools/wireshark/.luacheckrc: Lua 5.2, Wireshark's API).
# Configures only: nothing is built. Prints each step's time.
#
# Usage: scripts/lint.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"

mkdir -p "$build"
cmake -S "$root" --preset lint -B "$build" >"$build/configure.log" \
  || { cat "$build/configure.log"; exit 1; }

# The tree's sources: not GoogleTest's, not those the build generates (moc),
# not the fence probes, which are meant not to compile.
pattern() { printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g'; }
build_pattern="$(pattern "$(cd "$build" && pwd)")"
root_pattern="$(pattern "$root")"
sources="^(?!$build_pattern/)$root_pattern/(?!tests/fence/)"
total=$(sed -n 's/^ *"file": *"\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" | sort -u \
  | grep -cP "$sources" || true)
if [ "$total" -eq 0 ]; then
  echo "lint: no source of $root in $build/compile_commands.json" >&2
  exit 1
fi
# Each file clang-tidy is done with starts with its command line: a line
# of progress for every tenth of the files.
start=$SECONDS
done_files=0
shown=0
while IFS= read -r line; do
  printf '%s\n' "$line"
  case "$line" in
    clang-tidy-14\ *)
      done_files=$((done_files + 1))
      if [ $((done_files * 10 / total)) -gt "$shown" ]; then
        shown=$((done_files * 10 / total))
        echo "lint: clang-tidy, $done_files of $total files ($((SECONDS - start)) s)" >&2
      fi ;;
  esac
done < <(PYTHONUNBUFFERED=1 run-clang-tidy-14 -p "$build" -j "$(nproc)" -quiet "$sources" 2>&1 </dev/null \
           | sed -ur 's/\x1b\[[0-9;]*m//g') >"$build/clang-tidy.log"
if grep -qE '(warning|error): ' "$build/clang-tidy.log"; then
  grep -vE '^(clang-tidy-14 |[0-9]+ warnings? generated|Suppressed [0-9]+ warnings|Use -header-filter|Running clang-tidy)' \
    "$build/clang-tidy.log" >&2
  echo "lint: clang-tidy found the above ($((SECONDS - start)) s)" >&2
  exit 1
fi
echo "lint: clang-tidy clean, $total files ($((SECONDS - start)) s)"

"$root/scripts/lint_sources.sh" "$root"

start=$SECONDS
(cd "$root/tools/wireshark" && luacheck --std lua52 --no-color --quiet ./*.lua)
echo "lint: luacheck clean ($((SECONDS - start)) s)"
