#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Renders a 10-minute stereo 48 kHz 32-bit float WAV with tolvane-render, and in the same run the
# same file with ffmpeg's dynaudnorm (a level normaliser, to a float WAV): RUNS runs each, median
# wall times, their ratio, and tolvane-render's peak memory. Installs ffmpeg if it is missing.
# Usage: bench/run-render-bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
scripts/build.sh release --target tolvane-render >/dev/null

if ! command -v ffmpeg >/dev/null || [[ ! -x /usr/bin/time ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ffmpeg time >/dev/null
fi

# In memory (/dev/shm), so the virtual disk's writeback does not decide the figures.
work=$(mktemp -d -p /dev/shm)
trap 'rm -rf "$work"' EXIT

# Ten minutes of the demo vocal over and over, in stereo.
scripts/make-demo-vocal.sh "$work/phrases.wav"
sox "$work/phrases.wav" -c 2 "$work/stereo.wav"
sox "$work/stereo.wav" -e floating-point -b 32 "$work/input.wav" repeat 30 trim 0 600

wall() { # prints seconds and peak resident kilobytes
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
    cat "$work/time.txt"
}

ours=() theirs=() memory=()
for _ in $(seq "$runs"); do
    read -r seconds kb < <(wall build/src/render/command/tolvane-render --quiet -j 1 "$work/input.wav" "$work/ours.wav")
    ours+=("$seconds"); memory+=("$kb")
    read -r seconds _ < <(wall ffmpeg -nostdin -y -i "$work/input.wav" -af dynaudnorm -c:a pcm_f32le "$work/theirs.wav")
    theirs+=("$seconds")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
o=$(median "${ours[@]}"); t=$(median "${theirs[@]}"); m=$(median "${memory[@]}")

echo "10-minute stereo 48 kHz float WAV, median of $runs runs:"
echo "  tolvane-render           ${o} s   (peak memory $((m / 1024)) MB)"
echo "  ffmpeg -af dynaudnorm    ${t} s"
awk -v o="$o" -v t="$t" 'BEGIN { printf "  ratio (ours / ffmpeg)    %.3f\n", o / t }'
