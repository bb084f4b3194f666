#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Delivery to a loudness target, measured by an independent meter: spoken phrases up to 12 dB apart
# (the demo vocal, made by the build's own script) as mono and stereo files at 44.1, 48 and 96 kHz,
# brought to podcast (-16), streaming (-14) and broadcast (-23 LUFS) loudness under -1 dBTP by
# tolvane-render (--preset "Podcast & Voice-over" --loudness) and, in the same run, by ffmpeg's
# loudnorm (single pass, I=target, TP=-1, LRA=20, to a float WAV at the same rate); both results
# measured with ffmpeg's ebur128 filter (peak=true). Then the wall time of a 10-minute stereo
# 48 kHz render with and without --loudness podcast, streaming and broadcast, median of RUNS.
# Usage: bench/run-loudness-bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
# In memory, so that the timings are the render's and not the disk's.
export TMPDIR=${TMPDIR:-/dev/shm}
# shellcheck source=bench/prepare-render-bench.sh
source bench/prepare-render-bench.sh

# I, LRA and true peak of a file as ffmpeg's ebur128 filter reports them.
measure() {
    ffmpeg -hide_banner -nostats -i "$1" -af ebur128=peak=true -f null - 2>&1 |
        awk '/^ *I:/ { i = $2 } /^ *LRA:/ { lra = $2 } /^ *Peak:/ { tp = $2 } END { printf "%s %s %s", i, lra, tp }'
}

printf "%-22s %-10s | %-26s | %-26s | %s\n" "file" "target" "tolvane-render I / LRA / TP" "ffmpeg loudnorm I / LRA / TP" "input I / LRA / TP"
for variant in "44100 1" "48000 1" "48000 2" "96000 2"; do
    read -r rate channels <<<"$variant"
    input=$work/vocal-$rate-$channels.wav
    as_file "$work/phrases.wav" "$input" "$rate" "$channels"
    in_figures=$(measure "$input")

    # Podcast, streaming and broadcast as numbers: podcast means -19 for a mono file, and loudnorm
    # is asked for -16.
    for lufs in -16 -14 -23; do
        "$render" -q --preset "Podcast & Voice-over" --loudness "$lufs" "$input" "$work/ours.wav" ||
            { printf "%-22s %-10s | refused\n" "$rate Hz, $channels ch" "$lufs"; continue; }
        ffmpeg -hide_banner -loglevel error -y -i "$input" -af "loudnorm=I=$lufs:TP=-1:LRA=20" -ar "$rate" -c:a pcm_f32le "$work/theirs.wav"
        read -r oi olra otp <<<"$(measure "$work/ours.wav")"
        read -r ti tlra ttp <<<"$(measure "$work/theirs.wav")"
        printf "%-22s %-10s | %6s %5s %6s (err %+.1f) | %6s %5s %6s (err %+.1f) | %s\n" "$rate Hz, $channels ch" "$lufs" \
            "$oi" "$olra" "$otp" "$(awk -v a="$oi" -v b="$lufs" 'BEGIN { print a - b }')" \
            "$ti" "$tlra" "$ttp" "$(awk -v a="$ti" -v b="$lufs" 'BEGIN { print a - b }')" "$in_figures"
    done
done

# Wall time: 10 minutes of stereo 48 kHz speech, with and without delivery.
sox "$work/vocal-48000-2.wav" "$work/long.wav" repeat 23 trim 0 600
# shellcheck source=bench/timing.sh
source bench/timing.sh
plain=$(for _ in $(seq "$runs"); do time_of "$render" -q "$work/long.wav" "$work/plain.wav"; done | median)
printf "\n10-minute stereo render: plain %.2f s" "$plain"
for name in podcast streaming broadcast; do
    seconds=$(for _ in $(seq "$runs"); do time_of "$render" -q --loudness "$name" "$work/long.wav" "$work/loud.wav"; done | median)
    printf ", --loudness %s %.2f s (x%.2f)" "$name" "$seconds" "$(awk -v a="$seconds" -v b="$plain" 'BEGIN { print a / b }')"
done
printf "\n"
