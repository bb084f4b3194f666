#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Peak memory of tolvane-render against the length of the file: the demo vocal over and over as
# stereo 48 kHz 32-bit float WAVs of HOURS hours each (default 1 and 10), generated on disk, each
# rendered plain, with --report --plot, and with --loudness podcast --report --plot --write-ride;
# the peak resident memory of each render (GNU time) and its ratio to the shortest file's. Needs
# about 45 GB free for a 10-hour file (input, output and the delivery's kept ride).
# Usage: bench/run-memory-bench.sh [HOURS...]
set -euo pipefail
cd "$(dirname "$0")/.."

hours=("$@")
((${#hours[@]})) || hours=(1 10)
# shellcheck source=bench/prepare-render-bench.sh
source bench/prepare-render-bench.sh

peak_mb() { # prints the command's peak resident memory in MB
    /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >/dev/null 2>&1
    awk '{ printf "%.1f", $1 / 1024 }' "$work/time.txt"
}

declare -A first
printf "%-6s | %-52s | %9s | %s\n" "hours" "options" "peak MB" "x the ${hours[0]}-hour file's"
for h in "${hours[@]}"; do
    seconds=$((h * 3600))
    sox "$work/speech.wav" -e floating-point -b 32 "$work/input.wav" repeat $((seconds / 25 + 1)) trim 0 "$seconds"
    for options in "" "--report $work/r.json --plot $work/p.svg" \
        "--loudness podcast --report $work/r.json --plot $work/p.svg --write-ride $work/l.csv"; do
        # shellcheck disable=SC2086 # the options are words
        mb=$(peak_mb "$render" --quiet $options "$work/input.wav" "$work/output.wav")
        label=${options//$work\//}
        label=${label:-plain}
        first[$label]=${first[$label]:-$mb}
        printf "%-6s | %-52s | %9s | %s\n" "$h" "$label" "$mb" "$(awk -v a="$mb" -v b="${first[$label]}" 'BEGIN { printf "%.2f", a / b }')"
        rm -f "$work/output.wav" "$work/l.csv"
    done
    rm -f "$work/input.wav"
done
