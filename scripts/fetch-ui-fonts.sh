#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the locked npm packages (fonts, browser-test driver, ESLint) and copies
# the six web fonts the page uses into ui/fonts under the names the
# embedded resource table expects. Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ! node_modules/.package-lock.json -nt package-lock.json ]]; then
    npm ci --no-audit --no-fund --loglevel=error >&2
fi

sans=node_modules/@fontsource-variable/instrument-sans/files
mono=node_modules/@fontsource/ibm-plex-mono/files
declare -A fonts=(
    [instrument-sans-latin.woff2]=$sans/instrument-sans-latin-wght-normal.woff2
    [instrument-sans-latin-ext.woff2]=$sans/instrument-sans-latin-ext-wght-normal.woff2
    [ibm-plex-mono-400-latin.woff2]=$mono/ibm-plex-mono-latin-400-normal.woff2
    [ibm-plex-mono-400-latin-ext.woff2]=$mono/ibm-plex-mono-latin-ext-400-normal.woff2
    [ibm-plex-mono-500-latin.woff2]=$mono/ibm-plex-mono-latin-500-normal.woff2
    [ibm-plex-mono-500-latin-ext.woff2]=$mono/ibm-plex-mono-latin-ext-500-normal.woff2
)
mkdir -p ui/fonts
for name in "${!fonts[@]}"; do
    cmp -s "${fonts[$name]}" "ui/fonts/$name" || cp "${fonts[$name]}" "ui/fonts/$name"
done
