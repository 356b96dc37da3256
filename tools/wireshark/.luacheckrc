-- SPDX-License-Identifier: MIT
-- luacheck --std lua52 for the Wireshark plugins: Wireshark's Lua API as
-- read-only globals, and no bit32, which the Lua 5.4 of current Wireshark
-- releases lacks.
std = "lua52"
not_globals = {"bit32"}
max_line_length = 100
read_globals = {
    "ByteArray",
    "DESEGMENT_ONE_MORE_SEGMENT",
    "DissectorTable",
    "Field",
    "NSTime",
    "Pref",
    "Proto",
    "ProtoExpert",
    "ProtoField",
    "base",
    "expert",
    "frametype",
    "register_postdissector",
}
