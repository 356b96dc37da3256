#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The unpack-and-run folder holds exactly the files of tools-folder-files.txt,
# and every DLL that one of its programs or DLLs imports is in the folder or
# is one of Windows' own: nothing else has to be installed. Each program
# carries its manifest (read back by windres): it runs as the user who
# starts it, on Windows 7 to 11.
# Usage: check_tools_folder.sh OBJDUMP FOLDER
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
objdump="$1" folder="$2"
fail() { echo "check_tools_folder: $*" >&2; exit 1; }

diff -u "$here/tools-folder-files.txt" <(cd "$folder" && ls -1 | LC_ALL=C sort) \
  || fail "$folder holds other files than tools-folder-files.txt"

windows_own=" advapi32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll "
windows_own+=" mswsock.dll shell32.dll user32.dll uuid.dll winmm.dll winspool.drv ws2_32.dll "
for binary in "$folder"/*.exe "$folder"/*.dll; do
  for dll in $("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p'); do
    lower="$(echo "$dll" | tr 'A-Z' 'a-z')"
    if [[ "$windows_own" == *" $lower "* ]]; then continue; fi
    [ -n "$(cd "$folder" && ls -1 | grep -ixF "$dll")" ] \
      || fail "$(basename "$binary") imports $dll, which is neither in the folder nor Windows' own"
  done
done
windres="${objdump%objdump}windres"
supported_os="35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38"
supported_os+=" 1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"
for program in "$folder"/*.exe; do
  resources="$("$windres" -i "$program" -O rc 2>&1)" || fail "$(basename "$program"): $resources"
  manifest="$(echo "$resources" | sed -n '/^1 24 /,/^END/p')"
  [[ "$manifest" == *'level=""asInvoker""'* ]] || fail "$(basename "$program") has no asInvoker manifest"
  for id in $supported_os; do
    [[ "$manifest" == *"{$id}"* ]] || fail "$(basename "$program")'s manifest lacks supportedOS {$id}"
  done
done
echo "check_tools_folder: $(ls -1 "$folder" | wc -l) files, every import found, every program's manifest"
