#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# How little limiting a delivery can take on the 24 dB speech (bench/apart-speech.sh) whatever the
# ride: tolvane-render --loudness TARGET with every ride set by hand over a grid (the ride's target
# 3 dB over the delivery's level down to 6 dB under it, detector 20, 50, 200 and 500 ms, speed 10,
# 40 and 50 dB/s, ranges 6 and 12 dB; the plug-in's limiter off, so that the delivery's limiter is
# all the limiting), beside the delivery with no ride at all (Bypass) and with the default ride.
# Prints the no-ride and default rows and the five rides that limit least: the delivery limiter's
# deepest reduction, the loudness range and the time the plug-in's own limiter worked (the default
# ride has it on), all from the report.
# Usage: bench/run-ride-scan.sh [TARGET [RATE CHANNELS]]   (default -16 44100 1)
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:--16} rate=${2:-44100} channels=${3:-1}
[[ $target =~ ^-[0-9]+$ && $rate =~ ^[0-9]+$ && $channels =~ ^[12]$ ]] ||
    { echo "usage: bench/run-ride-scan.sh [TARGET [RATE CHANNELS]], TARGET a negative whole LUFS, CHANNELS 1 or 2" >&2; exit 2; }
# shellcheck source=bench/prepare-render-bench.sh
source bench/prepare-render-bench.sh
# shellcheck source=bench/apart-speech.sh
source bench/apart-speech.sh

input=$work/input.wav
as_file "$work/apart.wav" "$input" "$rate" "$channels"

delivered() { # the ride's settings as --set words: prints "limiter dB | LRA | plug-in's limiter s", or why not
    local sets=() figures
    for s in "$@"; do sets+=(--set "$s"); done
    if ! "$render" -q --loudness "$target" --report "$work/r.json" "${sets[@]}" "$input" "$work/o.wav" 2>"$work/err"; then
        echo "refused | $(head -c 80 "$work/err" | tr '\n' ' ') | |"
    elif figures=$(python3 -c 'import json,sys; f=json.load(open(sys.argv[1]))["files"][0]; print("%.1f dB | %.1f | %.1f s" % (max(0.0, -f["delivery"]["limiterDeepestDb"]), f["after"]["loudnessRangeLu"], f["limiterSeconds"]))' "$work/r.json"); then
        echo "$figures"
    else
        echo "no figures in the report | |"
    fi
}

echo "| ride at --loudness $target, $rate Hz, $channels channel(s) | limiter | loudness range | plug-in's limiter |"
echo "|---|---:|---:|---:|"
echo "| none (Bypass) | $(delivered bypass=1) |"
# Set, so that the ride is not chosen for the delivery.
echo "| the default | $(delivered bypass=0) |"
rows=$(for offset in 3 0 -3 -6; do
    for detector in 20 50 200 500; do
        for speed in 10 40 50; do
            for range in 6 12; do
                ride="target=$((target + offset)) detectorWindow=$detector speed=$speed rangeUp=$range rangeDown=$range"
                # shellcheck disable=SC2086 # the settings are words
                echo "| $ride | $(delivered $ride limiter=0) |"
            done
        done
    done
done)
# The five that limit least, of those delivered.
grep -E '^\| [^|]+ \| [0-9.]+ dB \|' <<<"$rows" | sort -t '|' -k 3,3n -k 4,4n | head -5 || true
printf "\n%s of the 96 rides not delivered (refused, or no figures)\n" "$(grep -vcE '^\| [^|]+ \| [0-9.]+ dB \|' <<<"$rows" || true)"
