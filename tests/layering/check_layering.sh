#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Holds the tree to its component list: every "<component>/..." include of
# a component's files names itself or a component it uses ("talven_tcp.h",
# the library's public header, counts as TALVEN_TCP), and the README's
# layout table has a row per component whose Uses are exactly the list's,
# each of them in a row above.
# Usage: check_layering.sh SOURCE_ROOT COMPONENTS_FILE
#   COMPONENTS_FILE: one line per component, "name folder use...".
set -euo pipefail
root="$1"
list="$2"
failed=0
declare -A folder_of uses_of
while read -r name folder uses; do
  folder_of[$name]="$folder"
  uses_of[$name]=" ${uses:-} "
done <"$list"
known=" ${!folder_of[*]} TALVEN_TCP "

for name in "${!folder_of[@]}"; do
  for file in "$root/${folder_of[$name]}"/*.h "$root/${folder_of[$name]}"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS=: read -r line target; do
      case "$target" in
        talven_tcp.h) used=TALVEN_TCP; [ "$name" = driver ] && continue ;;
        */*) used="${target%%/*}" ;;
        *) continue ;;
      esac
      [[ "$known" == *" $used "* ]] || continue
      [ "$used" = "$name" ] && continue
      if [[ "${uses_of[$name]}" != *" $used "* ]]; then
        echo "${file#"$root"/}:$line includes \"$target\": $name may not use $used" >&2
        failed=1
      fi
    done < <(grep -nE '^\s*#\s*include\s+"[^"]+"' "$file" | sed -E 's/^([0-9]+):.*"([^"]+)".*$/\1:\2/')
  done
done

sorted() { printf '%s\n' "$@" | sort | paste -sd ' '; }

# The README's table: | `folder/` | target | what | uses |
declare -A row_of
row=0
while IFS='|' read -r _ folders _ _ uses _; do
  row=$((row + 1))
  for cell in $(grep -oE '`[^`]+/`' <<<"$folders" | tr -d '`'); do
    name="$(basename "$cell")"
    [ -n "${folder_of[$name]:-}" ] || continue
    if [ "${folder_of[$name]}/" != "$cell" ]; then
      echo "README.md: the row of $name names $cell, the component is ${folder_of[$name]}/" >&2
      failed=1
    fi
    row_of[$name]=$row
    stated=" "
    for use in $(grep -oE '`[^`]+`' <<<"$uses" | tr -d '`'); do
      [ "$use" = talven_tcp.h ] && use=TALVEN_TCP
      [[ "$known" == *" $use "* ]] && stated+="$use "
    done
    declared="$(sorted ${uses_of[$name]})"
    stated="$(sorted $stated)"
    if [ "$declared" != "$stated" ]; then
      echo "README.md: the row of $name says it uses [$stated], the build's list [$declared]" >&2
      failed=1
    fi
  done
done < <(sed -n '/^## Layout/,/^## /p' "$root/README.md" | grep '^| `')

for name in "${!folder_of[@]}"; do
  if [ -z "${row_of[$name]:-}" ]; then
    echo "README.md: the layout table has no row for $name (${folder_of[$name]}/)" >&2
    failed=1
    continue
  fi
  for use in ${uses_of[$name]}; do
    [ "$use" = TALVEN_TCP ] && use=driver
    if [ "${row_of[$use]:-0}" -ge "${row_of[$name]}" ]; then
      echo "README.md: $name uses $use, whose row is not above it" >&2
      failed=1
    fi
  done
done

[ "$failed" -eq 0 ] && echo "layering: ${#folder_of[@]} components, each including only what it uses, as the README's table says"
exit "$failed"
