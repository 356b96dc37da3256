#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static analysis of the project's own sources, failing on any finding:
# clang-tidy (.clang-tidy) over the compile commands of the lint preset (a
# clang configure with every part on, fuzz targets included), in parallel;
# then clang-format --dry-run over every C++ file of the tree, and luacheck
# over the Wireshark dissector (tools/wireshark/.luacheckrc: Lua 5.2,
# Wireshark's API).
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
start=$SECONDS
run-clang-tidy-14 -p "$build" -j "$(nproc)" -quiet "^(?!$build_pattern/)$root_pattern/(?!tests/fence/)" 2>&1 \
  | sed -r 's/\x1b\[[0-9;]*m//g' >"$build/clang-tidy.log" || true
if grep -qE '(warning|error): ' "$build/clang-tidy.log"; then
  grep -vE '^(clang-tidy-14 |[0-9]+ warnings? generated|Suppressed [0-9]+ warnings|Use -header-filter|Running clang-tidy)' \
    "$build/clang-tidy.log" >&2
  echo "lint: clang-tidy found the above ($((SECONDS - start)) s)" >&2
  exit 1
fi
echo "lint: clang-tidy clean ($((SECONDS - start)) s)"

start=$SECONDS
mapfile -t formatted < <(cd "$root" && git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
(cd "$root" && clang-format-14 --dry-run -Werror "${formatted[@]}")
echo "lint: clang-format clean, ${#formatted[@]} files ($((SECONDS - start)) s)"

start=$SECONDS
(cd "$root/tools/wireshark" && luacheck --std lua52 --no-color --quiet ./*.lua)
echo "lint: luacheck clean ($((SECONDS - start)) s)"

# The licence of every source file, in its first line (after a #! line).
unlicensed=()
while IFS= read -r file; do
  head -n 2 "$root/$file" | grep -q 'SPDX-License-Identifier: MIT' || unlicensed+=("$file")
done < <(cd "$root" && git ls-files --cached --others --exclude-standard \
           '*.cpp' '*.h' '*.sh' '*.cmake' 'CMakeLists.txt' '*.lua' '*.js' '*.html' '*.css')
if [ "${#unlicensed[@]}" -gt 0 ]; then
  printf '%s: no SPDX-License-Identifier in its first line\n' "${unlicensed[@]}" >&2
  exit 1
fi
echo "lint: every source file names its licence"
