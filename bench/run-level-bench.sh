#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The same recording at any level, delivered at podcast loudness (-16 LUFS under -1 dBTP): the
# demo vocal (espeak-ng phrases up to 12 dB apart) and the speech whose phrases lie 24 dB apart
# (bench/apart-speech.sh), each brought to -20, -30 and -40 LUFS (mono 48 kHz float), delivered by
# tolvane-render --loudness podcast and by ffmpeg's loudnorm (single pass, LRA=7; its result does
# not depend on the input's level either). Each result's level spread (the 10th to 90th percentile
# of its 400 ms K-weighted levels over the voiced passages, as the report measures it), its
# integrated loudness and loudness range by ffmpeg's own meter, and Tolvane's limiter depth from
# the report.
# Usage: bench/run-level-bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=bench/prepare-render-bench.sh
source bench/prepare-render-bench.sh
# shellcheck source=bench/apart-speech.sh
source bench/apart-speech.sh

measured() { # integrated loudness and loudness range by ffmpeg's meter: "I | LRA"
    ffmpeg -hide_banner -nostats -i "$1" -af ebur128 -f null - 2>&1 | awk '/^ *I:/ { i = $2 } /^ *LRA:/ { l = $2 } END { printf "%s | %s", i, l }'
}
at_level() { # in out LUFS: float, so that a peak over full scale is kept, not clipped
    ffmpeg -loglevel error -y -i "$1" -af "volume=$(awk -v want="$3" -v is="$(measured "$1")" 'BEGIN { split(is, f, " "); print want - f[1] }')dB" \
        -c:a pcm_f32le "$2"
}
spread() { # the report's level spread of a file, read through a render that leaves it as it is
    "$render" -q --set bypass=1 --report "$work/spread.json" "$1" "$work/spread.wav"
    python3 -c 'import json,sys; print("%.1f" % json.load(open(sys.argv[1]))["files"][0]["before"]["spreadDb"])' "$work/spread.json"
}

echo "| recording | input | what | level spread | I | LRA | limiter |"
echo "|---|---:|---|---:|---:|---:|---:|"
for recording in phrases apart; do
    sox "$work/$recording.wav" -c 1 -r 48000 -e floating-point -b 32 "$work/source.wav"
    for level in -20 -30 -40; do
        at_level "$work/source.wav" "$work/in.wav" "$level"
        # -16 as a number: podcast would mean -19 for these mono files, and loudnorm is asked for -16.
        "$render" -q --loudness -16 --report "$work/ours.json" "$work/in.wav" "$work/ours.wav"
        limiter=$(python3 -c 'import json,sys; print("%.1f dB" % max(0.0, -json.load(open(sys.argv[1]))["files"][0]["delivery"]["limiterDeepestDb"]))' "$work/ours.json")
        echo "| $recording | $level | tolvane-render | $(spread "$work/ours.wav") | $(measured "$work/ours.wav") | $limiter |"
        ffmpeg -loglevel error -y -i "$work/in.wav" -af loudnorm=I=-16:TP=-1:LRA=7 -ar 48000 -c:a pcm_f32le "$work/loudnorm.wav"
        echo "| $recording | $level | loudnorm | $(spread "$work/loudnorm.wav") | $(measured "$work/loudnorm.wav") | |"
    done
done
