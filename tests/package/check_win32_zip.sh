#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Windows ZIP of a MinGW build whose tests have run and checks
# it: named TALVEN_TCP-VERSION-win32.zip where the build made the Windows
# tools, TALVEN_TCP-VERSION-win32-driver.zip where it did not; exactly the
# files of win32-zip-files.txt and, with the tools, their unpack-and-run
# folder under tools/, each program and DLL of it byte for byte the one
# the Windows tools' tests ran; its text files with CR LF line ends; every
# TALVEN_TCP.dll in it byte for byte the one tested, and driver/trace/'s the
# trace build beside it (TESTED_DLL's folder, trace/); and a runtime note that
# names every DLL the DLL imports beyond Windows' own.
# Usage: check_win32_zip.sh BUILD_DIR TESTED_DLL WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "$1")" tested="$(realpath "$2")" work="$(realpath -m "$3")"
fail() { echo "check_win32_zip: $*" >&2; exit 1; }

rm -rf "$work" "$build"/TALVEN_TCP-*-win32*.zip
mkdir -p "$work/unpacked"
(cd "$build" && cpack -G ZIP) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
name=TALVEN_TCP-VERSION-win32-driver.zip
[ -d "$build/tools-dist" ] && name=TALVEN_TCP-VERSION-win32.zip
zip="$(echo "$build"/${name/VERSION/*})"
[ -f "$zip" ] || fail "cpack made no $name: $(cd "$build" && echo TALVEN_TCP-*.zip)"
echo "$(basename "$zip"):"

cp "$here/win32-zip-files.txt" "$work/expected.txt"
if [ -d "$build/tools-dist" ]; then
  sed 's|^|tools/|' "$here/../windows_tools/tools-folder-files.txt" >>"$work/expected.txt"
fi
LC_ALL=C sort -o "$work/expected.txt" "$work/expected.txt"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
(cd "$work/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/files.txt"
sed 's/^/  /' "$work/files.txt"
diff -u "$work/expected.txt" "$work/files.txt" || fail "the ZIP holds other files than expected"

while IFS= read -r text; do
  lines="$(tr -cd '\n' <"$work/unpacked/$text" | wc -c)"
  [ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' "$work/unpacked/$text")" -eq "$lines" ] \
    || fail "$text does not end every line in CR LF"
done < <(grep -E '\.(txt|ini|md|h|def)$' "$work/files.txt")
echo "  its text files end their lines in CR LF"

for dll in "$work"/unpacked/*/TALVEN_TCP.dll; do
  cmp "$tested" "$dll" || fail "the ZIP's ${dll#"$work/unpacked/"} is not the tested $tested"
done
if [ -d "$build/tools-dist" ]; then
  for binary in "$work"/unpacked/tools/*.exe "$work"/unpacked/tools/*.dll; do
    cmp "$build/tools-dist/${binary##*/}" "$binary" \
      || fail "the ZIP's tools/${binary##*/} is not the tested tools-dist/${binary##*/}"
  done
  echo "  its programs and DLLs are the tested folder's, byte for byte ($(du -b "$zip" | cut -f1) bytes)"
fi
tested_trace="$(dirname "$tested")/trace/TALVEN_TCP.dll"
cmp "$tested_trace" "$work/unpacked/driver/trace/TALVEN_TCP.dll" \
  || fail "the ZIP's driver/trace/TALVEN_TCP.dll is not the tested $tested_trace"

note="$work/unpacked/driver/RUNTIME-DLLS.txt"
imports="$(i686-w64-mingw32-objdump -p "$work/unpacked/driver/TALVEN_TCP.dll" | sed -n 's/^\s*DLL Name: //p')"
[ -n "$imports" ] || fail "no imports found in TALVEN_TCP.dll"
for dll in $imports; do
  grep -qiF "$dll" "$note" || fail "RUNTIME-DLLS.txt does not name $dll, which TALVEN_TCP.dll imports"
done
echo "  the DLL is the tested one; its imports, all in RUNTIME-DLLS.txt: $(echo $imports)"
