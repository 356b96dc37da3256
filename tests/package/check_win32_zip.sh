#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Windows ZIP of a MinGW build whose tests have run and checks
# it: named TALVEN_TCP-VERSION-win32.zip where the build made the Windows
# tools, TALVEN_TCP-VERSION-win32-driver.zip where it did not; exactly the
# files of win32-zip-files.txt and, with the tools, their unpack-and-run
# folder under tools/, each program and DLL of it byte for byte the one
# the Windows tools' tests ran; its text files with CR LF line ends; every
# TALVEN_TCP.dll in it byte for byte the one tested, and driver/trace/'s the
# trace build beside it (TESTED_DLL's folder, trace/); a runtime note that
# names every DLL the DLL imports beyond Windows' own; and the terms in each
# top folder: LICENSE.txt the project's, and in licenses/ a notice naming
# every DLL of others that the folder holds or that its binaries import, and
# one naming each of its binaries that has code of others compiled in.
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

# Code of others compiled in shows in a binary's symbols ({fmt}, JSON for
# Modern C++; the ZIP's binaries are not stripped) or, for xxHash, whose
# functions are all inlined, in XXH32's second prime as an operand.
windows_own=" $(tr '\n' ' ' <"$here/../windows_tools/windows-own-dlls.txt") "
notice_names() { # FOLDER NOTICE BINARY: the notice names the folder's BINARY, as
  # BINARY or TOP/BINARY but not as the end of another path
  [ -f "$1/licenses/$2" ] \
    && grep -qP "(?<![/\w])(\Q$(basename "$1")/\E)?\Q$3\E(?!\w)" "$1/licenses/$2"
}
for folder in "$work"/unpacked/*/; do
  [ "$(basename "$folder")" != docs ] || continue # the guides, no binaries
  folder="${folder%/}" top="$(basename "$folder")"
  diff -q <(tr -d '\r' <"$folder/LICENSE.txt") "$here/../../LICENSE" >/dev/null \
    || fail "$top/LICENSE.txt is not the project's LICENSE"
  others=()
  while IFS= read -r binary; do
    name="$(basename "$binary")"
    if [ "$name" != TALVEN_TCP.dll ] && [[ "$name" != *.exe ]]; then
      others+=("$name")
      continue
    fi
    for dll in $(i686-w64-mingw32-objdump -p "$folder/$binary" | sed -n 's/^\s*DLL Name: //p'); do
      [[ "$windows_own" == *" ${dll,,} "* ]] || [ "$dll" = TALVEN_TCP.dll ] || others+=("$dll")
    done
    symbols="$(i686-w64-mingw32-nm -C "$folder/$binary" 2>/dev/null || true)"
    compiled_in=()
    grep -qE ' fmt::v[0-9]+::' <<<"$symbols" && compiled_in+=(fmt.txt)
    grep -qF ' nlohmann::' <<<"$symbols" && compiled_in+=(nlohmann-json.txt)
    primes="$(i686-w64-mingw32-objdump -d "$folder/$binary" | grep -cF '$0x85ebca77' || true)"
    [ "$primes" -gt 0 ] && compiled_in+=(xxHash.txt)
    for notice in "${compiled_in[@]}"; do
      notice_names "$folder" "$notice" "$binary" || fail "$top/licenses/$notice does not name $binary, which has its code"
    done
  done < <(cd "$folder" && find . -name '*.exe' -o -name '*.dll' | sed 's|^\./||')
  for dll in $(printf '%s\n' "${others[@]}" | sort -fu); do
    grep -qiF "$dll" "$folder"/licenses/*.txt || fail "no notice in $top/licenses/ names $dll"
  done
done
echo "  each folder's LICENSE.txt the project's; its licenses/ name every DLL of others and every binary with code of others"
