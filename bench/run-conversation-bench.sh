#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# A two-voice conversation recorded a track per voice, MINUTES long (default 10): the demo vocal's
# phrases read by espeak-ng's en-gb (the host) and en-us+f3 (the guest, its microphone 14 dB down),
# taking 20-second turns (the next starts as the last words of the one before, 0.2 to 0.4 s of
# overlap); each track carries the other voice 3 ms late,
# low-passed at 3 kHz, 30 dB under it on the host's track and 20 on the guest's. Measured in one run:
#   time: tolvane-render --voices against two single renders plus ffmpeg's amix (median of RUNS),
#         and each one's peak memory, also for a conversation twice as long
#   quality: tolvane-render --voices, ffmpeg's loudnorm per track then amix, and dynaudnorm per
#         track then amix: each voice's level spread over its own turns in the episode (10th to
#         90th percentile of 400 ms levels), and how far the guest's track was raised while the host
#         led, against while the guest spoke (its bleed's rise against its voice)
# Usage: bench/run-conversation-bench.sh [MINUTES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-10}
runs=${2:-3}
# shellcheck source=bench/prepare-render-bench.sh
source bench/prepare-render-bench.sh
command -v ffmpeg >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ffmpeg >/dev/null

turn=20
# One voice's 20 s turn: the demo vocal's phrases as that voice reads them, cut or padded to 21 s
# (the second more is the overlap into the next turn).
speak_turn() { # voice out
    local phrases=("Every morning the harbour wakes before the town does." "The gulls are the first to argue about the light."
        "Then the engines cough, one after another, and the water starts to move." "By seven the market is loud enough to drown the bells."
        "Nobody remembers who sold the first fish." "But everybody remembers the storm of the spring before last.")
    local gains=(0 -9 -3 -12 2 -6) parts=() i
    for i in "${!phrases[@]}"; do
        espeak-ng -v "$1" -s 150 -w "$work/raw$i.wav" "${phrases[$i]}"
        sox "$work/raw$i.wav" -r 48000 -e floating-point -b 32 "$work/part$i.wav" gain -n -3 gain "${gains[$i]}" pad 0 0.6
        parts+=("$work/part$i.wav")
    done
    sox "${parts[@]}" -e floating-point -b 32 "$2" pad 0 $((turn + 1)) trim 0 $((turn + 1))
}

# The voices alone over the whole length: the host speaks in even turns, the guest in odd ones.
make_voices() { # minutes
    local turns=$(($1 * 60 / turn)) k host=() guest=()
    sox -n -r 48000 -c 1 -e floating-point -b 32 "$work/rest.wav" trim 0 $((turn - 1))
    for ((k = 0; k < turns; k += 2)); do
        host+=("$work/host-turn.wav" "$work/rest.wav")
        guest+=("$work/rest.wav" "$work/guest-turn.wav")
    done
    sox "$work/rest.wav" "$work/lead.wav" trim 0 1
    sox "${host[@]}" "$work/host-voice.wav" trim 0 $(($1 * 60))
    sox "$work/lead.wav" "${guest[@]}" "$work/guest-voice.wav" trim 0 $(($1 * 60))
}

# Each track: its own voice and the other's bleed; the guest's 14 dB down.
make_tracks() { # suffix
    sox "$work/guest-voice.wav" "$work/bleed-on-host.wav" delay 0.003 lowpass -1 3000 gain -30 trim 0 "$(soxi -D "$work/guest-voice.wav")"
    sox "$work/host-voice.wav" "$work/bleed-on-guest.wav" delay 0.003 lowpass -1 3000 gain -20 trim 0 "$(soxi -D "$work/host-voice.wav")"
    sox -m -v 1 "$work/host-voice.wav" -v 1 "$work/bleed-on-host.wav" -e floating-point -b 32 "$work/host$1.wav"
    sox -m -v 1 "$work/guest-voice.wav" -v 1 "$work/bleed-on-guest.wav" -e floating-point -b 32 "$work/guest$1.wav" gain -14
}

speak_turn en-gb "$work/host-turn.wav"
speak_turn en-us+f3 "$work/guest-turn.wav"
make_voices $((2 * minutes))
make_tracks -long
make_voices "$minutes"
make_tracks ""

# The wall time and peak memory of a command, five numbers at a time: "seconds kilobytes".
measure() { /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 && cat "$work/time.txt"; }
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# ffmpeg's amix of two files, summed as they are: amix A B OUT
amix=$work/amix
cat >"$amix" <<'SH'
#!/bin/sh
exec ffmpeg -loglevel error -y -i "$1" -i "$2" -filter_complex "[0][1]amix=inputs=2:normalize=0" -c:a pcm_f32le "$3"
SH
chmod +x "$amix"

ours=() peers=() ours_memory=() peer_memory=()
for _ in $(seq "$runs"); do
    read -r seconds kilobytes < <(measure "$render" -q --voices "$work/host.wav" "$work/guest.wav" "$work/episode.wav")
    ours+=("$seconds") ours_memory+=("$kilobytes")
    read -r a ka < <(measure "$render" -q "$work/host.wav" "$work/host-ridden.wav")
    read -r b kb < <(measure "$render" -q "$work/guest.wav" "$work/guest-ridden.wav")
    read -r c kc < <(measure "$amix" "$work/host-ridden.wav" "$work/guest-ridden.wav" "$work/amix.wav")
    peers+=("$(awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { print a + b + c }')")
    peer_memory+=("$(printf '%s\n' "$ka" "$kb" "$kc" | sort -g | tail -1)")
done
read -r _ long_memory < <(measure "$render" -q --voices "$work/host-long.wav" "$work/guest-long.wav" "$work/episode-long.wav")

o=$(printf '%s\n' "${ours[@]}" | median) p=$(printf '%s\n' "${peers[@]}" | median)
om=$(printf '%s\n' "${ours_memory[@]}" | median) pm=$(printf '%s\n' "${peer_memory[@]}" | median)
echo "$minutes-minute two-voice conversation, mono 48 kHz float tracks, median of $runs runs:"
echo
echo "| what | wall time | peak memory |"
echo "|---|---:|---:|"
echo "| tolvane-render --voices | $o s | $((om / 1024)) MB |"
echo "| two single renders + ffmpeg amix | $p s | $((pm / 1024)) MB (the largest of the three) |"
echo "| ratio, ours / peer | $(awk -v a="$o" -v b="$p" 'BEGIN { printf "%.2f", a / b }') | |"
echo "| tolvane-render --voices, $((2 * minutes)) minutes | | $((long_memory / 1024)) MB |"
echo

# The peers' episodes, and ours with each voice's ride written.
"$render" -q --voices "$work/host.wav" "$work/guest.wav" --write-ride "$work/ride.csv" "$work/episode.wav"
for filter in "loudnorm=I=-16:TP=-1:LRA=7" "dynaudnorm"; do
    name=${filter%%=*}
    for track in host guest; do
        ffmpeg -loglevel error -y -i "$work/$track.wav" -af "$filter" -ar 48000 -c:a pcm_f32le "$work/$track-$name.wav"
    done
    "$amix" "$work/host-$name.wav" "$work/guest-$name.wav" "$work/$name.wav"
done

for what in episode loudnorm dynaudnorm; do
    sox "$work/$what.wav" -r 8000 -c 1 -t f32 "$work/$what.f32"
done
for track in host guest guest-loudnorm guest-dynaudnorm; do
    sox "$work/$track.wav" -r 8000 -c 1 -t f32 "$work/$track.f32"
done

python3 - "$work" "$turn" <<'PY'
import array, csv, math, sys
work, turn = sys.argv[1], float(sys.argv[2])
rate, window = 8000, 3200

def samples(name):
    data = array.array("f")
    with open(f"{work}/{name}.f32", "rb") as f:
        data.frombytes(f.read())
    return data

def levels(x, spans):
    """400 ms levels (dB) inside the spans, skipping the first and last second of each turn."""
    out = []
    for start, end in spans:
        i = int((start + 1.0) * rate)
        while i + window <= int((end - 1.0) * rate) and i + window <= len(x):
            energy = sum(v * v for v in x[i:i + window]) / window
            out.append(10 * math.log10(energy + 1e-20))
            i += window
    return out

def spread(values, gate=-45.0):
    loud = sorted(v for v in values if v > max(values) - 30 and v > gate)
    return loud[int(0.9 * (len(loud) - 1))] - loud[int(0.1 * (len(loud) - 1))] if loud else float("nan")

length = len(samples("host")) / rate
host_spans = [(t, t + turn) for t in [2 * k * turn for k in range(int(length // (2 * turn)) + 1)] if t < length]
guest_spans = [(t + turn + 1, t + 2 * turn) for t, _ in host_spans if t + turn + 1 < length]

def mean_db(values):
    return 10 * math.log10(sum(10 ** (v / 10) for v in values) / len(values))

def rise(processed, raw):
    """How much more the guest's track was raised while the host led than while the guest spoke."""
    p, r = samples(processed), samples(raw)
    while_host = mean_db(levels(p, host_spans)) - mean_db(levels(r, host_spans))
    while_guest = mean_db(levels(p, guest_spans)) - mean_db(levels(r, guest_spans))
    return while_host - while_guest

def lane_rise():
    gains = {"host": [], "guest": []}
    with open(f"{work}/ride-guest.csv") as f:
        for row in csv.DictReader(f):
            t = float(row["seconds"])
            for who, spans in (("host", host_spans), ("guest", guest_spans)):
                if any(s + 1.0 <= t <= e - 1.0 for s, e in spans):
                    gains[who].append(float(row["gainDb"]))
    return sum(gains["host"]) / len(gains["host"]) - sum(gains["guest"]) / len(gains["guest"])

print("| what | host's spread | guest's spread | guest's bleed raised while the host leads |")
print("|---|---:|---:|---:|")
for name, label, guest_rise in (("host", "the tracks as recorded, summed", 0.0),
                                ("episode", "tolvane-render --voices", lane_rise()),
                                ("loudnorm", "loudnorm per track, amix", rise("guest-loudnorm", "guest")),
                                ("dynaudnorm", "dynaudnorm per track, amix", rise("guest-dynaudnorm", "guest"))):
    if name == "host":
        h, g = samples("host"), samples("guest")
        x = array.array("f", (a + b for a, b in zip(h, g)))
    else:
        x = samples(name)
    print(f"| {label} | {spread(levels(x, host_spans)):.1f} dB | {spread(levels(x, guest_spans)):.1f} dB | {guest_rise:+.1f} dB |")
PY
