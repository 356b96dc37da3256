#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tree's own files whose names match one of the patterns, one path a
# line from ROOT, sorted: in a git checkout the files git lists (tracked,
# and new ones it does not ignore); in a tree without git (an unpacked
# ZIP, a machine without git) every file but those of .git and of build
# folders (named build, or holding a CMakeCache.txt). Fails on an empty
# list, so that a check over it cannot pass having checked nothing.
#
# Usage: scripts/tree_files.sh ROOT PATTERN...   (e.g. '*.cpp' CMakeLists.txt)
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 ROOT PATTERN..." >&2
  exit 2
fi
root="$(cd "$1" && pwd -P)"
shift

all_files() {
  if command -v git >/dev/null \
    && [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
    # A file deleted but not yet committed is listed by git, not there.
    git -C "$root" ls-files --cached --others --exclude-standard \
      | while IFS= read -r file; do [ -e "$root/$file" ] && printf '%s\n' "$file"; done
  else
    (cd "$root" && find . \( -name .git -o -type d \( -name build -o -exec test -e {}/CMakeCache.txt \; \) \) \
      -prune -o -type f -print) | sed 's|^\./||'
  fi
}

matching=0
while IFS= read -r file; do
  name="${file##*/}"
  for pattern in "$@"; do
    # shellcheck disable=SC2254 # the pattern is a glob on purpose
    case "$name" in
      $pattern)
        printf '%s\n' "$file"
        matching=$((matching + 1))
        break
        ;;
    esac
  done
done < <(all_files | LC_ALL=C sort)

if [ "$matching" -eq 0 ]; then
  echo "$0: no file of $root matches $*" >&2
  exit 1
fi
