#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Puts a VST3 bundle where Ardour 7 finds it for the home in $HOME (~/.vst3), and writes Ardour's
# plug-in cache for it ($XDG_CACHE_HOME/ardour7/vst/, one file per bundle path) with Ardour's own
# scanner, which both ardour7-lua and Ardour's GUI read instead of scanning. The cache counts as
# current only if it is strictly newer than the bundle and its library, so the copy is dated back
# first. Prints "SCANNED <cache file>"; exit status 1 with the scanner's output when it fails.
# Usage: index-vst3.sh BUNDLE.vst3 [TIMEOUT_SECONDS]
set -euo pipefail

bundle=${1:?usage: index-vst3.sh BUNDLE.vst3 [TIMEOUT_SECONDS]}
timeout_s=${2:-90}
[[ -d $bundle/Contents ]] || { echo "no VST3 bundle at $bundle"; exit 1; }
mkdir -p "$HOME/.vst3"
cp -r "$bundle" "$HOME/.vst3/"
copy=$HOME/.vst3/$(basename "$bundle")
find "$copy" -exec touch -h -d "@$(($(date +%s) - 120))" {} +
log=$(LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 "$timeout_s" /usr/lib/ardour7/ardour-vst3-scanner "$copy" 2>&1) || true
grep -q "Saved VST3 plugin cache" <<<"$log" || { echo "ardour-vst3-scanner did not index $bundle: $log"; exit 1; }
echo "SCANNED $(grep -o 'Saved VST3 plugin cache to .*' <<<"$log")"
