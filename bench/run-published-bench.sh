#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Delivery to the lossy formats people publish, measured as listeners get it: the demo vocal as a
# stereo 48 kHz WAV rendered by tolvane-render with --loudness at -16 and -23 LUFS under -1 dBTP into
# MP3 128/192, AAC 64/128 and Opus 64 kbit/s, beside the same WAV through ffmpeg's loudnorm
# (single pass, I=TARGET:TP=-1) and the same encoder; every file decoded and measured by ffmpeg's
# own meter (ebur128=peak=true). Then the cost: a 10-minute stereo 48 kHz MP3 in, MP3 out with
# --loudness podcast, against ffmpeg decoding and encoding the same file alone, wall time and peak
# memory (median of RUNS, default 3).
# Usage: bench/run-published-bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
# shellcheck source=bench/prepare-render-bench.sh
source bench/prepare-render-bench.sh

# Integrated loudness and true peak as ffmpeg's meter prints them.
measured() {
    ffmpeg -hide_banner -nostats -i "$1" -af ebur128=peak=true -f null - 2>&1 |
        awk '/I:/ { i = $2 } /Peak:/ { p = $2 } END { printf "%6.1f LUFS %6.1f dBTP", i, p }'
}

printf "%-10s | %-6s | %-34s | %s\n" "format" "target" "tolvane-render (encodes)" "ffmpeg loudnorm"
for target in -16 -23; do
    for format in "mp3 128 libmp3lame" "mp3 192 libmp3lame" "m4a 64 aac" "m4a 128 aac" "opus 64 libopus"; do
        read -r ext kbps codec <<<"$format"
        "$render" -q --loudness "$target" --bitrate "$kbps" --report "$work/report.json" "$work/speech.wav" "$work/t.$ext"
        encodes=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["files"][0]["published"]["encodes"])' "$work/report.json")
        ffmpeg -loglevel error -y -i "$work/speech.wav" -af "loudnorm=I=$target:TP=-1" -ar 48000 -c:a "$codec" -b:a "${kbps}k" "$work/f.$ext"
        printf "%-10s | %-6s | %s (%s) | %s\n" "$ext $kbps" "$target" "$(measured "$work/t.$ext")" "$encodes" "$(measured "$work/f.$ext")"
    done
done

sox "$work/speech.wav" -b 16 "$work/ten.wav" repeat 30 trim 0 600
ffmpeg -loglevel error -y -i "$work/ten.wav" -c:a libmp3lame -b:a 192k "$work/ten.mp3"
timed() { # prints seconds and peak MB of one run
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
    awk '{ printf "%s %.0f", $1, $2 / 1024 }' "$work/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for ((i = 0; i < runs; i++)); do
    timed "$render" -q --loudness podcast "$work/ten.mp3" "$work/out.mp3" >>"$work/tolvane.txt"; echo >>"$work/tolvane.txt"
    timed ffmpeg -loglevel error -y -i "$work/ten.mp3" -c:a libmp3lame -b:a 192k "$work/peer.mp3" >>"$work/peer.txt"; echo >>"$work/peer.txt"
done
t=$(awk '{ print $1 }' "$work/tolvane.txt" | median)
p=$(awk '{ print $1 }' "$work/peer.txt" | median)
echo
echo "10-minute stereo MP3 -> MP3 at podcast loudness: tolvane-render ${t} s (peak $(awk '{ print $2 }' "$work/tolvane.txt" | sort -n | tail -1) MB),"
echo "ffmpeg decode + encode alone ${p} s: x$(awk -v a="$t" -v b="$p" 'BEGIN { printf "%.2f", a / b }')"
