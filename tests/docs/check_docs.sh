#!/usr/bin/env bash
# The README is a map, not a manual: under 1,000 words. Every relative link
# of the README and of its docs/ pages leads to a file, in the source tree
# and in an installed documentation folder alike.
# Usage: check_docs.sh DOC_ROOT [--max-words N]
set -euo pipefail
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
exit "$failed"
