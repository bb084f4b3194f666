#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Renders the same recordings with two builds of tolvane-render and compares everything they
# write: the audio, plots, lanes and states byte for byte, the reports with their timing left out,
# the summaries with their timing left out, and the exit status. For a change that must not change
# what users get (a reorganisation of the code): keep the first build, make the change, and run
#   bench/compare-renders.sh OLD-tolvane-render build/src/render/command/tolvane-render
# Prints one line per case and a count of differences; exits 1 when anything differs.
set -euo pipefail
cd "$(dirname "$0")/.."

old=$(realpath "${1:?usage: compare-renders.sh OLD-RENDER NEW-RENDER}")
new=$(realpath "${2:?usage: compare-renders.sh OLD-RENDER NEW-RENDER}")

work=$(mktemp -d -p "${TMPDIR:-/var/tmp}")
trap 'rm -rf "$work"' EXIT
in=$work/in
mkdir -p "$in"

# The recordings: the demo vocal and the 24 dB speech of the delivery benchmarks, at the rates,
# layouts and depths the render tests use, in every format the render reads, with tags.
scripts/make-demo-vocal.sh "$in/phrases.wav" >/dev/null
(work=$in && source bench/apart-speech.sh)
sox "$in/phrases.wav" -b 16 "$in/mono44.wav" rate -v 44100
sox "$in/phrases.wav" -b 24 "$in/stereo96.wav" rate -v 96000 remix 1 1v0.7
sox "$in/phrases.wav" -c 2 "$in/speech.wav"
sox "$in/phrases.wav" -b 24 "$in/phrases.flac"
sox -n -r 48000 -c 2 -b 24 "$in/music.wav" synth 20 pinknoise vol 0.2
tags=(-metadata title="Harbour" -metadata artist="Kestrow" -metadata album="Tests")
ffmpeg -v error -i "$in/speech.wav" "${tags[@]}" -c:a libmp3lame -b:a 128k "$in/episode.mp3"
ffmpeg -v error -i "$in/phrases.wav" "${tags[@]}" -c:a aac -b:a 96k "$in/interview.m4a"
printf 'seconds,dB\n0,0\n3,-4\n6,2\n12,-1\n' >"$in/lane.csv"

# name|arguments: INPUT OUTPUT (or -o OUT and INPUTs) inside the case's folder
cases=(
    "plain|$in/phrases.wav out.wav --report r.json --plot p.svg --write-ride ride.csv --save-state s.state"
    "mono44|$in/mono44.wav out.wav --report r.json --plot p.svg"
    "stereo96|$in/stereo96.wav out.flac --report r.json"
    "preset|--preset 'Podcast & Voice-over' $in/speech.wav out.wav --report r.json"
    "set|--set target=-20 --set speed=20 --set rangeUp=9 $in/apart.wav out.wav --report r.json --plot p.svg"
    "learn|--learn $in/steady.wav out.wav --report r.json"
    "sidechain|--sidechain $in/music.wav --set musicSensitivity=0.6 $in/speech.wav out.wav --report r.json"
    "lane|--ride-automation $in/lane.csv $in/phrases.wav out.wav --write-ride ride.csv"
    "podcast|--loudness podcast $in/apart.wav out.wav --report r.json --plot p.svg --write-ride ride.csv"
    "broadcast|--loudness broadcast --true-peak -2 $in/speech.wav out.wav --report r.json"
    "max-lra|--loudness -23 --max-lra 17 $in/apart.wav out.wav --report r.json"
    "max-lra-refused|--loudness -16 --max-lra 8 $in/apart.wav out.wav --report r.json"
    "ceiling|--true-peak -1 $in/phrases.wav out.wav --report r.json"
    "preset-loudness|--preset 1 --loudness -16 $in/stereo96.wav out.wav --report r.json"
    "audiobook|--loudness audiobook -o book $in/phrases.wav --report r.json"
    "mp3|--loudness podcast --bitrate 128 $in/episode.mp3 out.mp3 --report r.json"
    "m4a|--loudness -19 $in/interview.m4a out.m4a --report r.json"
    "opus|--loudness -16 $in/phrases.flac out.opus"
    "vbr|--vbr 2 $in/speech.wav out.mp3"
    "tags-to-wav|$in/episode.mp3 out.wav"
    "batch|-j 2 --format flac -o many $in/phrases.wav $in/mono44.wav $in/episode.mp3 --report r.json --plot p.svg"
    "missing|$in/nothing.wav out.wav"
    "bad-option|--loudnes podcast $in/phrases.wav out.wav"
    "bad-value|--bitrate 128k $in/phrases.wav out.mp3"
    "overwrite|$in/phrases.wav $in/phrases.wav"
)

# The render's time and the folders differ from run to run; nothing else may.
normalise() {
    sed -E -e 's/[0-9.]+ s in [0-9.]+ s \(x[0-9]+ real time\)/S s in T s/' -e "s#$1#DIR#g"
}

report() {
    python3 -c 'import json,sys
data = json.load(open(sys.argv[1]))
for f in data["files"]:
    f.pop("renderSeconds", None)
print(json.dumps(data, indent=1, sort_keys=True).replace(sys.argv[2], "DIR"))' "$1" "$2"
}

decoded() {
    ffprobe -v error -show_entries format_tags:stream_tags -of compact "$1"
    ffmpeg -v quiet -i "$1" -f f32le - 2>/dev/null || true
}

differences=0
for entry in "${cases[@]}"; do
    name=${entry%%|*}
    eval "arguments=(${entry#*|})"
    for side in old new; do
        mkdir -p "$work/$side/$name"
        program=$old
        [[ $side == new ]] && program=$new
        status=0
        (cd "$work/$side/$name" && "$program" "${arguments[@]}" 2>stderr.txt) || status=$?
        echo "$status" >"$work/$side/$name/status.txt"
    done
    a=$work/old/$name b=$work/new/$name
    same=true
    (cd "$a" && find . -type f | sort) >"$work/files-a"
    (cd "$b" && find . -type f | sort) >"$work/files-b"
    cmp -s "$work/files-a" "$work/files-b" || { same=false; echo "$name: different files written"; }
    while read -r file; do
        [[ -f $b/$file ]] || continue
        case $file in
            # Files rendered at once finish in either order.
            */stderr.txt) cmp -s <(normalise "$a" <"$a/$file" | sort) <(normalise "$b" <"$b/$file" | sort) ;;
            *.json) cmp -s <(report "$a/$file" "$a") <(report "$b/$file" "$b") ;;
            # An Ogg stream's serial number is drawn at random: its audio and tags are compared.
            *.opus) cmp -s <(decoded "$a/$file") <(decoded "$b/$file") ;;
            *) cmp -s "$a/$file" "$b/$file" ;;
        esac || { same=false; echo "$name: $file differs"; }
    done <"$work/files-a"
    if $same; then
        echo "$name: same ($(cat "$a/status.txt"), $(wc -l <"$work/files-a") files)"
    else
        differences=$((differences + 1))
    fi
done

echo "${#cases[@]} cases, $differences with differences"
((differences == 0))
