#!/bin/sh
# SPDX-License-Identifier: MIT
# puppeteer-core, as package-lock.json pins it, into FOLDER/node_modules
# by npm ci: once per lock file. No browser download, no install scripts.
# Usage: install_driver.sh NPM FOLDER
set -eu
npm="$1" folder="$2"
stamp="$folder/node_modules/.talven-lock"
if [ -f "$stamp" ] && cmp -s "$stamp" "$folder/package-lock.json"; then
  echo "install_driver: puppeteer-core is installed, as package-lock.json pins it"
  exit 0
fi
cd "$folder"
PUPPETEER_SKIP_DOWNLOAD=1 "$npm" ci --no-audit --no-fund --ignore-scripts
cp package-lock.json "$stamp"
