#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README is a map, not a manual: under 1,000 words. Every relative link
# of the README and of its docs/ pages leads to a file, in the source tree
# and in an installed documentation folder alike. Every documented build
# gives -j a number. In a git checkout, every file that a documented
# command writes where it is run is ignored, so that trying the examples
# leaves the clone clean.
# Usage: check_docs.sh DOC_ROOT [--max-words N]
set -euo pipefail
shopt -s nullglob
root="$1"
max_words="${3:-}"
failed=0

if [ -n "$max_words" ]; then
  words=$(wc -w <"$root/README.md")
  if [ "$words" -ge "$max_words" ]; then
    echo "README.md has $words words, the map's bound is under $max_words" >&2
    failed=1
  fi
fi

for page in "$root/README.md" "$root"/docs/*.md; do
  folder="$(dirname "$page")"
  # Markdown links and pictures: ](target) with no scheme; the anchor dropped.
  while read -r target; do
    case "$target" in
      http://* | https://* | mailto:* | '#'*) continue ;;
    esac
    if [ ! -e "$folder/${target%%#*}" ]; then
      echo "${page#"$root"/}: the link to $target leads nowhere" >&2
      failed=1
    fi
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/')
done

# The pages with commands: these, the figures' pages and a folder's README.
commands=("$root"/*.md "$root"/docs/*.md "$root"/*/README.md)

# A bare -j starts every job at once; a number, "$(nproc)" or
# %NUMBER_OF_PROCESSORS% bounds them. A command names its folder; up to a
# closing backquote or the line's end.
while IFS= read -r command; do
  echo "${command#"$root"/}: cmake --build without a number of jobs (-j N)" >&2
  failed=1
done < <(grep -noHE -- 'cmake --build [^`[:space:]][^`]*' "${commands[@]}" \
           | grep -vE -- '-j ([0-9]+|"\$\(nproc\)"|%NUMBER_OF_PROCESSORS%)( |$)' || true)

# The files the examples write: the value of each output option (none for
# '-', '' or a placeholder such as FILE), as a path from the clone's top.
# Only for the top of a clone, not an installed folder.
if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$root" && pwd -P)" ]; then
  while IFS=: read -r page file; do
    case "$file" in -* | "''" | '""' | /* | *[A-Z][A-Z]*) continue ;; esac
    if ! git -C "$root" check-ignore -q --no-index -- "$file"; then
      echo "${page#"$root"/}: a documented command writes $file, which git does not ignore" >&2
      failed=1
    fi
  done < <(grep -oHE -- '(--csv-all|--csv|--plot|--dump|--record|--truth|-w) [^ `)]+' "${commands[@]}" \
             | sed -E 's/:[^ ]+ /:/' | sort -u || true)
fi
exit "$failed"
