#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Delivery with a loudness range asked for, beside ffmpeg's loudnorm, on speech whose phrases lie
# 24 dB apart with pauses between them (the demo vocal cut into 7 s phrases, every other one 24 dB
# down, 41 s): at -16, -14 and -23 LUFS under -1 dBTP, tolvane-render with --loudness alone (the ride chosen), with
# --max-lra (the lowest range it reaches within a limiter budget of 3, 6 and 12 dB), and loudnorm
# single pass (LRA=7) and two-pass (the first pass's measurements fed back), every file measured
# by ffmpeg's own meter (ebur128=peak=true): integrated loudness, loudness range, true peak; and
# Tolvane's limiters (deepest, from the report).
# Usage: bench/run-range-bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=bench/prepare-render-bench.sh
source bench/prepare-render-bench.sh

sox "$work/phrases.wav" -c 1 "$work/m.wav"
sox "$work/m.wav" "$work/q.wav" vol -24dB
sox -n -r 48000 -c 1 "$work/pause.wav" trim 0 1.5
sox "$work/m.wav" "$work/a.wav" trim 0 7
sox "$work/q.wav" "$work/b.wav" trim 7 7
sox "$work/m.wav" "$work/c.wav" trim 14 7
sox "$work/q.wav" "$work/d.wav" trim 18 7
sox "$work/a.wav" "$work/pause.wav" "$work/b.wav" "$work/pause.wav" "$work/c.wav" "$work/pause.wav" "$work/d.wav" \
    "$work/pause.wav" "$work/a.wav" "$work/speech24.wav"

measured() { # I, LRA and true peak as ffmpeg's meter prints them
    ffmpeg -hide_banner -nostats -i "$1" -af ebur128=peak=true -f null - 2>&1 |
        awk '/I:/ { i = $2 } /LRA:/ { l = $2 } /Peak:/ { p = $2 } END { printf "%6.1f LUFS %5.1f LU %5.1f dBTP", i, l, p }'
}
limiter() { # the delivery's deepest reduction, from a report
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["files"][0]; print("%.1f dB" % -d["delivery"]["limiterDeepestDb"])' "$1"
}

printf "%-7s %-40s %-38s %s\n" target "what" "ffmpeg's meter: I, LRA, true peak" "limiter"
for target in -16 -14 -23; do
    if "$render" -q --loudness "$target" --report "$work/r.json" "$work/speech24.wav" "$work/t.wav" 2>/dev/null; then
        printf "%-7s %-40s %-38s %s\n" "$target" "tolvane-render --loudness (ride chosen)" "$(measured "$work/t.wav")" "$(limiter "$work/r.json")"
    else
        printf "%-7s %-40s %s\n" "$target" "tolvane-render --loudness (ride chosen)" "refused"
    fi

    # The lowest range reachable within the budget: the refusal names it.
    for budget in 3 6 12; do
        asked=$("$render" -q --loudness "$target" --max-lra 1 --limiter-budget "$budget" "$work/speech24.wav" "$work/n.wav" 2>&1 |
            sed -n 's/.*the lowest reachable is \([0-9.]*\) LU.*/\1/p' || true)
        if [[ -z $asked ]]; then
            printf "%-7s %-40s %s\n" "$target" "tolvane-render --max-lra (budget $budget)" "no ride within the budget"
        elif "$render" -q --loudness "$target" --max-lra "$asked" --limiter-budget "$budget" --report "$work/r.json" \
            "$work/speech24.wav" "$work/t.wav" 2>/dev/null; then
            printf "%-7s %-40s %-38s %s\n" "$target" "tolvane-render --max-lra $asked (budget $budget)" "$(measured "$work/t.wav")" \
                "$(limiter "$work/r.json")"
        else
            printf "%-7s %-40s %s\n" "$target" "tolvane-render --max-lra $asked (budget $budget)" "refused: the delivery limits over 6 dB"
        fi
    done

    ffmpeg -loglevel error -y -i "$work/speech24.wav" -af "loudnorm=I=$target:TP=-1:LRA=7" -ar 48000 "$work/l1.wav"
    printf "%-7s %-40s %s\n" "$target" "ffmpeg loudnorm, single pass" "$(measured "$work/l1.wav")"

    first=$(ffmpeg -hide_banner -nostats -i "$work/speech24.wav" -af "loudnorm=I=$target:TP=-1:LRA=7:print_format=json" -f null - 2>&1 |
        python3 -c 'import json,sys; t=sys.stdin.read(); d=json.loads(t[t.rindex("{"):]); print("measured_I=%s:measured_LRA=%s:measured_TP=%s:measured_thresh=%s:offset=%s" % (d["input_i"], d["input_lra"], d["input_tp"], d["input_thresh"], d["target_offset"]))')
    ffmpeg -loglevel error -y -i "$work/speech24.wav" -af "loudnorm=I=$target:TP=-1:LRA=7:$first" -ar 48000 "$work/l2.wav"
    printf "%-7s %-40s %s\n" "$target" "ffmpeg loudnorm, two passes" "$(measured "$work/l2.wav")"
done
