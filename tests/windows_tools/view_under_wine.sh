#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a test program under Wine's server for WINEPREFIX, started here on
# this X server (xvfb-run's), and ends that server after it: its desktop
# goes with the X server.
# Usage: view_under_wine.sh START_WINE TEST_PROGRAM ARGUMENTS...
start_wine="$1"
shift
mkdir -p "$WINEPREFIX"
sh "$start_wine" || exit 1
"$@"
status=$?
wineserver -k 2>/dev/null
exit "$status"
