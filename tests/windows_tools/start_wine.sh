#!/bin/sh
# SPDX-License-Identifier: MIT
# The Wine prefix made (once), and its server kept for 30 s after its last
# program, so that each Wine program starts in a fraction of a second. Only
# a new server can be told to stay: one left by earlier tests of this
# prefix, and the helper programs it keeps, are ended first. The server
# and those helpers outlive this script, so they must not hold its output
# open, or the test would last as long as they do.
wineserver -k 2>/dev/null
set -e
wineserver -p30 </dev/null >/dev/null 2>&1
wineboot --init </dev/null >/dev/null 2>&1
