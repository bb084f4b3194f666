#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes a demo vocal: spoken phrases at levels up to 12 dB apart, with pauses, as a 48 kHz mono
# 32-bit float WAV; with --steady, every phrase at the same level (a steady read).
# Usage: make-demo-vocal.sh [--steady] OUT.wav
set -euo pipefail

steady=false
if [[ ${1:-} == --steady ]]; then
    steady=true
    shift
fi
out=${1:?usage: make-demo-vocal.sh [--steady] OUT.wav}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

phrases=(
    "Every morning the harbour wakes before the town does."
    "The gulls are the first to argue about the light."
    "Then the engines cough, one after another, and the water starts to move."
    "By seven the market is loud enough to drown the bells."
    "Nobody remembers who sold the first fish."
    "But everybody remembers the storm of the spring before last."
)
# Gain of each phrase in dB: a singer moving towards and away from the microphone.
gains=(0 -9 -3 -12 2 -6)
if $steady; then
    gains=(0 0 0 0 0 0)
fi

parts=()
for i in "${!phrases[@]}"; do
    espeak-ng -v en-gb -s 150 -w "$work/raw$i.wav" "${phrases[$i]}"
    sox "$work/raw$i.wav" -r 48000 -e floating-point -b 32 "$work/phrase$i.wav" \
        gain -n -3 gain "${gains[$i]}" pad 0 0.6
    parts+=("$work/phrase$i.wav")
done

sox "${parts[@]}" -e floating-point -b 32 "$out"
