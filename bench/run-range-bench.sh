#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Delivery that levels, beside ffmpeg's loudnorm, on two recordings the build makes from a steady
# read (the demo vocal's phrases all at one level): speech whose phrases lie 24 dB apart (7 s
# stretches, every other one 24 dB down, 1.5 s pauses between them, 41 s) and the steady read
# itself (26 s); each as mono 44.1 kHz, stereo 48 kHz and mono 96 kHz. At -16, -14 and -23 LUFS
# under -1 dBTP: tolvane-render --loudness (the ride chosen for it), and loudnorm single pass
# (LRA=7) and two-pass (the first pass's measurements fed back), every file measured by ffmpeg's
# own meter (ebur128=peak=true): integrated loudness, loudness range, true peak, and on the 24 dB
# speech how far apart its first two phrases stand; and Tolvane's limiter (deepest, and its time
# as a share of the voiced time, from the report). On the 24 dB
# speech, stereo 48 kHz: the lowest range --max-lra reaches within the default limiter budget of
# 3 dB. Last, the wall time of a 10-minute render of that speech with the ride chosen (at -23
# and -16), against the plain render, in pairs, medians of RUNS (default 5).
# Usage: bench/run-range-bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "usage: bench/run-range-bench.sh [RUNS], RUNS at least 1" >&2; exit 2; }
# shellcheck source=bench/prepare-render-bench.sh
source bench/prepare-render-bench.sh

# shellcheck source=bench/apart-speech.sh
source bench/apart-speech.sh

measured() { # I, LRA and true peak as ffmpeg's meter prints them
    ffmpeg -hide_banner -nostats -i "$1" -af ebur128=peak=true -f null - 2>&1 |
        awk '/^ *I:/ { i = $2 } /^ *LRA:/ { l = $2 } /^ *Peak:/ { p = $2 } END { printf "%s | %s | %s", i, l, p }'
}
apart() { # how far the first loud phrase (0 to 7 s) stands over the first quiet one (8.5 to 15.5 s), LU
    local loud quiet
    loud=$(ffmpeg -hide_banner -nostats -ss 0 -t 7 -i "$1" -af ebur128 -f null - 2>&1 | awk '/^ *I:/ { print $2 }')
    quiet=$(ffmpeg -hide_banner -nostats -ss 8.5 -t 7 -i "$1" -af ebur128 -f null - 2>&1 | awk '/^ *I:/ { print $2 }')
    awk -v a="$loud" -v b="$quiet" 'BEGIN { printf "%.1f", a - b }'
}
figures() { # measured, and the phrases' distance on the 24 dB speech
    if [[ $2 == apart ]]; then echo "$(measured "$1") | $(apart "$1")"; else echo "$(measured "$1") | "; fi
}
limiter() { # the delivery's deepest reduction and its time as a share of the voiced time, from a report
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["files"][0]["delivery"]; share = d["limiterShareOfVoiced"]; print("%.1f dB | %s" % (max(0.0, -d["limiterDeepestDb"]), "" if share is None else "%.0f %%" % (100 * share)))' "$1"
}
loudnorm_two_pass() { # target input output: the first pass's measurements fed back
    local first
    first=$(ffmpeg -hide_banner -nostats -i "$2" -af "loudnorm=I=$1:TP=-1:LRA=7:print_format=json" -f null - 2>&1 |
        python3 -c 'import json,sys; t=sys.stdin.read(); d=json.loads(t[t.rindex("{"):]); print("measured_I=%s:measured_LRA=%s:measured_TP=%s:measured_thresh=%s:offset=%s" % (d["input_i"], d["input_lra"], d["input_tp"], d["input_thresh"], d["target_offset"]))')
    ffmpeg -loglevel error -y -i "$2" -af "loudnorm=I=$1:TP=-1:LRA=7:$first" -ar "$4" -c:a pcm_f32le "$3"
}

echo "| recording | target | what | I | LRA | true peak | phrases apart | limiter | limiter's time |"
echo "|---|---:|---|---:|---:|---:|---:|---:|---:|"
for recording in apart steady; do
    for variant in "44100 1" "48000 2" "96000 1"; do
        read -r rate channels <<<"$variant"
        input=$work/$recording-$rate-$channels.wav
        if ((channels == 2)); then layout=stereo; else layout=mono; fi
        as_file "$work/$recording.wav" "$input" "$rate" "$channels"
        name="$recording, $(awk -v r="$rate" 'BEGIN { print r / 1000 }') kHz $layout"
        echo "| $name | | the recording | $(figures "$input" "$recording") | | |"

        for target in -16 -14 -23; do
            if "$render" -q --loudness "$target" --report "$work/r.json" "$input" "$work/t.wav" 2>"$work/err"; then
                echo "| $name | $target | tolvane-render | $(figures "$work/t.wav" "$recording") | $(limiter "$work/r.json") |"
            else
                echo "| $name | $target | tolvane-render | refused: $(head -c 120 "$work/err") | | | | | |"
            fi
            ffmpeg -loglevel error -y -i "$input" -af "loudnorm=I=$target:TP=-1:LRA=7" -ar "$rate" -c:a pcm_f32le "$work/l1.wav"
            echo "| $name | $target | loudnorm, single pass | $(figures "$work/l1.wav" "$recording") | | |"
            loudnorm_two_pass "$target" "$input" "$work/l2.wav" "$rate"
            echo "| $name | $target | loudnorm, two passes | $(figures "$work/l2.wav" "$recording") | | |"
        done
    done
done

# The lowest range within the budget: the refusal of an unreachable one names it.
input=$work/apart-48000-2.wav
for target in -16 -14 -23; do
    if "$render" -q --loudness "$target" --max-lra 1 "$input" "$work/n.wav" 2>"$work/err"; then
        echo "| apart, 48 kHz stereo | $target | --max-lra 1, met | $(figures "$work/n.wav" apart) | | |"
        continue
    fi
    asked=$(sed -n 's/.*the lowest reachable is \([0-9.]*\) LU.*/\1/p' "$work/err")
    if [[ -z $asked ]]; then
        echo "| apart, 48 kHz stereo | $target | --max-lra 1 | refused: $(head -c 120 "$work/err") | | | | | |"
    elif "$render" -q --loudness "$target" --max-lra "$asked" --report "$work/r.json" "$input" "$work/t.wav" 2>"$work/err"; then
        echo "| apart, 48 kHz stereo | $target | --max-lra $asked | $(figures "$work/t.wav" apart) | $(limiter "$work/r.json") |"
    else
        echo "| apart, 48 kHz stereo | $target | --max-lra $asked | refused: $(head -c 120 "$work/err") | | | | | |"
    fi
done

# Wall time: 10 minutes of the 24 dB speech, stereo 48 kHz, the plain render and the delivery in
# turn, so that the ratio of each pair holds when the machine's speed drifts; medians of RUNS.
sox "$input" "$work/long.wav" repeat 15 trim 0 600
# shellcheck source=bench/timing.sh
source bench/timing.sh
printf "\n10-minute stereo render of the 24 dB speech, median of %s pairs:" "$runs"
for target in -23 -16; do
    pairs=$(for _ in $(seq "$runs"); do
        plain=$(time_of "$render" -q "$work/long.wav" "$work/plain.wav")
        loud=$(time_of "$render" -q --loudness "$target" "$work/long.wav" "$work/loud.wav")
        echo "$plain $loud"
    done)
    printf " plain %.2f s, --loudness %s %.2f s (x%.2f);" "$(awk '{ print $1 }' <<<"$pairs" | median)" "$target" \
        "$(awk '{ print $2 }' <<<"$pairs" | median)" "$(awk '{ print $2 / $1 }' <<<"$pairs" | median)"
done
printf "\n"
