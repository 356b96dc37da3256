#!/usr/bin/env bash
# Makes the Windows ZIP of a MinGW build whose tests have run and checks
# it: exactly the files of win32-zip-files.txt, the DLL byte for byte the
# one the build tested, and a runtime note that names every DLL the DLL
# imports beyond Windows' own.
# Usage: check_win32_zip.sh BUILD_DIR WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "$1")" work="$(realpath -m "$2")"
fail() { echo "check_win32_zip: $*" >&2; exit 1; }

rm -rf "$work" "$build"/TALVEN_TCP-*-win32.zip
mkdir -p "$work/unpacked"
(cd "$build" && cpack -G ZIP) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
zip="$(echo "$build"/TALVEN_TCP-*-win32.zip)"
[ -f "$zip" ] || fail "cpack made no TALVEN_TCP-VERSION-win32.zip"
echo "$(basename "$zip"):"

(cd "$work/unpacked" && cmake -E tar xf "$zip")
(cd "$work/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/files.txt"
sed 's/^/  /' "$work/files.txt"
diff -u "$here/win32-zip-files.txt" "$work/files.txt" || fail "the ZIP's files differ from win32-zip-files.txt"

cmp "$build/driver/TALVEN_TCP.dll" "$work/unpacked/driver/TALVEN_TCP.dll" \
  || fail "the ZIP's TALVEN_TCP.dll is not the one built and tested in $build"

note="$work/unpacked/driver/RUNTIME-DLLS.txt"
imports="$(i686-w64-mingw32-objdump -p "$work/unpacked/driver/TALVEN_TCP.dll" | sed -n 's/^\s*DLL Name: //p')"
[ -n "$imports" ] || fail "no imports found in TALVEN_TCP.dll"
for dll in $imports; do
  grep -qiF "$dll" "$note" || fail "RUNTIME-DLLS.txt does not name $dll, which TALVEN_TCP.dll imports"
done
echo "  the DLL is the tested one; its imports, all in RUNTIME-DLLS.txt: $(echo $imports)"
