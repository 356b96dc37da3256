#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reads the export and import tables out of the built DLL itself:
#   exports: exactly the 15 names below, in byte order, with these
#            ordinals, and nothing else;
#   imports: QtCore4, the MinGW run time and Windows system DLLs only.
# Usage: check_dll_tables.sh OBJDUMP TALVEN_TCP.dll
set -euo pipefail
objdump="$1" dll="$2"
expected="AddListOnceReadVar 1
AddListReadVar 2
AddListWriteVar 3
ComCommunication 4
DataCom 5
FlashLocalRegister 6
GetRegisterData 7
PLCAddressChangeIntef 8
QueryFinishFlag 9
ReCreatReadVarList 10
RegistCallBackFuncIntf 11
SetComInfo 12
SetRegisterData 13
_ZN10TALVEN_TCPC1Ev 14
_ZN10TALVEN_TCPC2Ev 15"
tables="$("$objdump" -p "$dll")"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

base="$(sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p' <<<"$tables")"
[ -n "$base" ] || { echo "FAIL: $dll has no export table"; exit 1; }
# The name table in its own order; objdump gives each name's ordinal less the base.
actual="$(awk -v base="$base" '
  /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
  names && /^[[:space:]]*$/ { names = 0 }
  names && match($0, /\[ *[0-9]+\] /) {
    index_ = substr($0, RSTART + 1, RLENGTH - 3) + 0
    print substr($0, RSTART + RLENGTH) " " index_ + base
  }' <<<"$tables")"
addresses="$(awk '
  /^Export Address Table -- Ordinal Base/ { rows = 1; next }
  rows && /^[[:space:]]*$/ { rows = 0 }
  rows && /\+base\[/ { n++ }
  END { print n + 0 }' <<<"$tables")"

[ "$actual" = "$expected" ] || fail "export names and ordinals differ from the 15 expected:
$(diff <(echo "$expected") <(echo "$actual") || true)"
[ "$(cut -d' ' -f1 <<<"$actual" | LC_ALL=C sort)" = "$(cut -d' ' -f1 <<<"$actual")" ] \
  || fail "export names are not in byte order"
[ "$addresses" = "$(wc -l <<<"$expected")" ] \
  || fail "export address table has $addresses entries, not one per name (exports by ordinal only?)"

allowed='^(qtcore4|libgcc_s_dw2-1|libstdc\+\+-6|libwinpthread-1|kernel32|msvcrt)\.dll$'
imports="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$tables")"
while read -r name; do
  tr '[:upper:]' '[:lower:]' <<<"$name" | grep -Eq "$allowed" || fail "imports $name"
done <<<"$imports"
grep -qx 'QtCore4.dll' <<<"$imports" || fail "does not import QtCore4.dll"

if [ "$failed" -eq 0 ]; then
  echo "$(basename "$dll"): the $(wc -l <<<"$expected") exports expected; imports $(tr '\n' ' ' <<<"$imports")"
fi
exit "$failed"
