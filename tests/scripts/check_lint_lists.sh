#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The lint step's list of the tree's files, and the checks over it, in a
# git checkout and in a tree without git: a copy of the tree without .git,
# with build folders in it, lists what the tree lists; a tree with nothing
# to check fails; a file out of format or without its licence line fails;
# and none of it reads standard input, which here never ends.
# Usage: check_lint_lists.sh SOURCE_ROOT
set -uo pipefail
root="$(cd "$1" && pwd -P)"
list="$root/scripts/tree_files.sh"
lint_sources="$root/scripts/lint_sources.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

fail() { echo "FAILED: $*" >&2; failed=1; }

# A standard input that never ends: a pipe that this script holds open
# for writing and never writes to.
mkfifo "$work/input"
exec 3<>"$work/input"

# Runs a command on that input, bounded in time; its output in $work/out,
# its exit code printed.
without_end_of_input() {
  timeout 30 "$@" <"$work/input" >"$work/out" 2>&1
  echo "$?"
}

# The copy: every file of the tree's list, no .git, and what a build
# leaves: a folder named build and one holding a CMakeCache.txt.
copy="$work/copy"
mkdir -p "$copy/build/native/tools" "$copy/tools/out"
"$list" "$root" '*' >"$work/tree.txt" || fail "the tree lists no file"
(cd "$root" && xargs -d '\n' cp --parents -t "$copy" <"$work/tree.txt")
echo 'int moc_generated;' >"$copy/build/native/tools/moc_generated.cpp"
touch "$copy/tools/out/CMakeCache.txt"
echo 'int configured;' >"$copy/tools/out/configured.cpp"
"$list" "$copy" '*' >"$work/copy.txt" || fail "the copy lists no file"
if ! diff "$work/tree.txt" "$work/copy.txt" >"$work/diff"; then
  fail "CopyWithoutGit: the copy's list differs from the tree's (< tree, > copy):"
  cat "$work/diff" >&2
fi

# Small trees, each with the tree's format settings.
small_tree() { # NAME FILE CONTENT
  mkdir -p "$work/$1"
  cp "$root/.clang-format" "$work/$1/"
  [ -z "$2" ] || printf '%b' "$3" >"$work/$1/$2"
}
small_tree Empty "" ""
small_tree Clean clean.cpp '// SPDX-License-Identifier: MIT\nint clean() { return 0; }\n'
small_tree OutOfFormat messy.cpp '// SPDX-License-Identifier: MIT\nint   messy( ){return 0;}\n'
small_tree Unlicensed bare.cpp '// no licence\nint bare() { return 0; }\n'

# NAME, exit code wanted (0 or "fails"), what the output must name.
cases=(
  "Empty fails no.file.of"
  "Clean 0 clean,.1.files"
  "OutOfFormat fails messy.cpp"
  "Unlicensed fails bare.cpp:.no.SPDX"
)
for one in "${cases[@]}"; do
  read -r name wanted names <<<"$one"
  code="$(without_end_of_input "$lint_sources" "$work/$name")"
  if [ "$code" = 124 ]; then
    fail "$name: lint_sources.sh still ran after 30 s: it reads standard input"
  elif { [ "$wanted" = 0 ] && [ "$code" != 0 ]; } || { [ "$wanted" = fails ] && [ "$code" = 0 ]; }; then
    fail "$name: exit code $code, wanted $wanted"
    cat "$work/out" >&2
  elif ! grep -qE "$names" "$work/out"; then
    fail "$name: the output does not name '$names':"
    cat "$work/out" >&2
  fi
done
exit "$failed"
