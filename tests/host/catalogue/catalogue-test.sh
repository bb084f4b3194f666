#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# tolvane-catalogue over two ssh logins on this machine (loopback-hosts.sh: no shared folder, so
# every recording and result travels), 20 short recordings in nested folders and one corrupt file:
#   every good recording rendered to its relative path, identical to tolvane-render run here; the
#   corrupt one listed as failed with tolvane-render's message; both logins used; exit status 1
#   a run stopped after a few files (its process group sent SIGINT, as Ctrl-C stops it: exit
#   status 130 and a word on resuming; SIGINT to its process alone too) and run again: the same tree and summary, no file rendered twice (the job log), and at no moment a
#   visible file in the output tree that is not a complete WAV, FLAC or report
#   a login with another tolvane-render version: refused with exit status 2, naming the login
#   names with a space, a quote or a leading dash and no render options: rendered alike on this
#   machine alone and over the two logins
#   --conversations: a folder per episode (tracks and music) rendered over the two logins into
#   one file each, identical to tolvane-render --voices run here; a folder with one recording is
#   no episode; run again, nothing rendered and both said to be already there; on this machine
#   alone (-S :) only the summary is printed
#   a misspelt render option: refused once with exit status 2, the earlier run's reports kept
#   a podcast's MP3 and M4A episodes, mono and stereo, tagged: republished over the two logins in
#   their formats with their tags, cover and chapters, at -16 LUFS stereo and -19 mono as
#   published; run again, nothing rendered
# Usage: catalogue-test.sh CATALOGUE TOLVANE_RENDER
set -euo pipefail

catalogue=${1:?usage: catalogue-test.sh CATALOGUE TOLVANE_RENDER}
render=${2:?usage: catalogue-test.sh CATALOGUE TOLVANE_RENDER}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=loopback-hosts.sh
source "$here/loopback-hosts.sh"

work=$(mktemp -d /tmp/tolvane-catalogue-test.XXXXXX)
chmod 755 "$work" # the logins' homes lie inside
watcher=
trap '[[ -n $watcher ]] && kill "$watcher" 2>/dev/null; stop_loopback_hosts; [[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start_loopback_hosts "$work/hosts" "$render"
PATH=$(dirname "$render"):$PATH

# 20 recordings of 1 to 3 s, mono and stereo, WAV, FLAC and AIFF, three folders deep; one corrupt.
"$here/../../../scripts/make-demo-vocal.sh" "$work/speech.wav" >/dev/null
for i in $(seq 20); do
    folder=$work/source/season-$((i % 3))/episode-$((i % 4))
    extension=$(echo wav flac aiff | cut -d' ' -f$((i % 3 + 1)))
    mkdir -p "$folder"
    sox "$work/speech.wav" -c $((i % 2 + 1)) "$folder/take-$i.$extension" trim $((i % 5)) $((1 + i % 3))
done
head -c 4000 /dev/urandom >"$work/source/season-1/corrupt.wav"

run_catalogue() { # output [options...]
    local output=$1
    shift
    "$catalogue" --sshloginfile "$work/hosts/sshlogins" --jobs 2 "$@" "$work/source" "$output" -- --preset 1
}

# Every visible file in the output tree is whole, however the run goes: WAVs by their RIFF sizes,
# FLACs by the length their header is given when they are finished, reports by parsing.
watch_for_partial_files() { # output log
    python3 - "$1" >"$2" <<'PY' &
import json, pathlib, struct, sys, time
root = pathlib.Path(sys.argv[1])
while True:
    for path in root.rglob("*"):
        if any(part.startswith(".") for part in path.relative_to(root).parts) or not path.is_file():
            continue
        try:
            data = path.read_bytes()
        except FileNotFoundError:
            continue
        whole = True
        if path.suffix == ".wav":
            whole = len(data) >= 12 and data[:4] == b"RIFF" and struct.unpack("<I", data[4:8])[0] + 8 == len(data)
        elif path.suffix == ".flac":
            whole = len(data) >= 26 and data[:4] == b"fLaC" and int.from_bytes(data[18:26], "big") & (1 << 36) - 1 > 0
        elif path.suffix == ".json":
            try:
                json.loads(data)
            except ValueError:
                whole = False
        if not whole:
            print(f"PARTIAL {path}", flush=True)
    time.sleep(0.1)
PY
    watcher=$!
}

# 1. A whole run.
status=0
run_catalogue "$work/whole" >"$work/whole.log" 2>&1 || status=$?
echo "CHECK whole run: exit status $status (must be 1: one corrupt recording)"
((status == 1)) || { cat "$work/whole.log"; fail "exit status $status"; }
grep -q '^season-1/corrupt.wav,season-1/corrupt.wav,failed,corrupt.wav: could not read as audio' "$work/whole/catalogue.csv" ||
    fail "the corrupt file is not listed as failed with tolvane-render's message"
hosts=$(awk -F, 'NR > 1 && $3 == "rendered" { print $5 }' "$work/whole/catalogue.csv" | sort -u | tr '\n' ' ')
echo "CHECK rendered on: $hosts"
[[ $hosts == *tolvane-catalogue-a@* && $hosts == *tolvane-catalogue-b@* ]] || fail "not both logins rendered"

same=0
while IFS= read -r -d '' input; do
    relative=${input#"$work/source/"}
    # A FLAC stays FLAC; an AIFF, which tolvane-render does not write, becomes WAV.
    output=${relative%.*}.wav
    [[ $relative == *.flac ]] && output=$relative
    expected=$work/local/$output
    mkdir -p "$(dirname "$expected")"
    "$render" --quiet --preset 1 "$input" "$expected"
    if cmp -s "$expected" "$work/whole/$output"; then
        same=$((same + 1))
    else
        fail "$relative: the catalogue's output differs from tolvane-render's here"
    fi
done < <(find "$work/source" -type f ! -name corrupt.wav -print0)
echo "CHECK outputs identical to tolvane-render run here: $same of 20"
((same == 20)) || fail "$same of 20 identical"
[[ ! -e $work/whole/season-1/corrupt.wav && ! -e $work/whole/season-1/corrupt.json ]] || fail "the corrupt file left an output"

# 2. Stopped after a few files by Ctrl-C (SIGINT to its process group, as a terminal sends it),
# then resumed; and stopped by SIGINT to the catalogue's process alone. Started as from a terminal:
# in its own process group, SIGINT not ignored (a shell ignores it in what it starts in the
# background).
stop_after() { # output finished-jobs signal-target(group|process)
    local output=$1 jobs=$2 target=$3 pid status
    python3 -c 'import os, signal, sys; os.setsid(); signal.signal(signal.SIGINT, signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])' \
        "$catalogue" --sshloginfile "$work/hosts/sshlogins" --jobs 2 "$work/source" "$output" -- --preset 1 >"$output.log" 2>&1 &
    pid=$!
    for _ in $(seq 600); do
        (($(finished "$output") >= jobs)) && break
        sleep 0.1
    done
    if [[ $target == group ]]; then kill -INT -- "-$pid" 2>/dev/null || true; else kill -INT "$pid"; fi
    status=0
    wait "$pid" || status=$?
    echo "CHECK stopped by SIGINT to its $target with $(finished "$output") of 20 rendered: exit status $status, $(tail -1 "$output.log")"
    ((status == 130)) && grep -q 'stopped; run the same command again' "$output.log" || fail "SIGINT to the $target: exit status $status"
    (($(finished "$output") < 20)) || fail "the run was not stopped before it ended"
}
finished() { awk 'NR > 1' "$1/.tolvane-catalogue/joblog" 2>/dev/null | wc -l; }
watch_for_partial_files "$work/resumed" "$work/partial.log"
stop_after "$work/resumed" 4 group
stop_after "$work/stopped" 2 process

status=0
run_catalogue "$work/resumed" >"$work/resumed.log" 2>&1 || status=$?
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
watcher=
echo "CHECK resumed: exit status $status"
((status == 1)) || { cat "$work/resumed.log"; fail "exit status $status after resuming"; }

differences=0
while IFS= read -r -d '' output; do
    cmp -s "$output" "$work/resumed/${output#"$work/whole/"}" || differences=$((differences + 1))
done < <(find "$work/whole" \( -name '*.wav' -o -name '*.flac' \) -print0)
same_files=$(diff <(cd "$work/whole" && find . -path ./.tolvane-catalogue -prune -o -type f -print | sort) \
    <(cd "$work/resumed" && find . -path ./.tolvane-catalogue -prune -o -type f -print | sort) >/dev/null && echo yes || echo no)
echo "CHECK resumed tree against the whole run's: same files $same_files, $differences outputs differ"
[[ $same_files == yes && $differences == 0 ]] || fail "the resumed tree differs from the whole run's"
diff <(cut -d, -f1-4,7- "$work/whole/catalogue.csv") <(cut -d, -f1-4,7- "$work/resumed/catalogue.csv") ||
    fail "the summaries differ (host and time aside)"
twice=$(awk -F'\t' 'NR > 1 && $7 == 0 { n[$1]++ } END { for (s in n) if (n[s] > 1) print s }' "$work/resumed/.tolvane-catalogue/joblog" | wc -l)
echo "CHECK files rendered twice across the two runs (job log): $twice"
((twice == 0)) || fail "$twice files were rendered twice"
partial=$(grep -c PARTIAL "$work/partial.log" || true)
echo "CHECK visible files in the output tree that were not whole, over both runs: $partial"
((partial == 0)) || { head -5 "$work/partial.log"; fail "partial files were seen"; }

# 3. A login with another version is refused before anything is rendered.
b=$(loopback_render_of b)
mv "$b" "$b.real"
printf '#!/bin/sh\necho tolvane-render 0.9.0\n' >"$b"
chmod 755 "$b"
status=0
run_catalogue "$work/versions" >"$work/versions.log" 2>&1 || status=$?
mv "$b.real" "$b"
echo "CHECK another version on one login: exit status $status: $(head -1 "$work/versions.log")"
if ((status != 2)) || ! grep -q 'tolvane-catalogue-b@127.0.0.1 has tolvane-render 0.9.0, not tolvane-render' "$work/versions.log"; then
    fail "another version was not refused, naming the login"
fi
[[ -z $(find "$work/versions" -name '*.wav' 2>/dev/null) ]] || fail "files were rendered despite the other version"

# 4. Names as people give them (a space, a quote, a leading dash) and no render options at all, on
# this machine alone and over the two logins: the same files.
mkdir -p "$work/odd/a folder"
for name in "take one" "it's" "-first"; do cp "$work/speech.wav" "$work/odd/a folder/$name.wav"; done
for where in here there; do
    logins=()
    [[ $where == there ]] && logins=(--sshloginfile "$work/hosts/sshlogins")
    status=0
    "$catalogue" "${logins[@]}" "$work/odd" "$work/odd-$where" >"$work/odd-$where.log" 2>&1 || status=$?
    rendered=$(find "$work/odd-$where/a folder" -name '*.wav' | wc -l)
    echo "CHECK odd names, no options, $where: exit status $status, $rendered of 3 rendered"
    ((status == 0 && rendered == 3)) || { cat "$work/odd-$where.log"; fail "odd names were not all rendered $where"; }
done
for name in "take one" "it's" "-first"; do
    cmp -s "$work/odd-here/a folder/$name.wav" "$work/odd-there/a folder/$name.wav" || fail "'$name' differs between here and there"
done

# 5. Conversations: a folder per episode, its tracks in name order and its music.
for episode in "talk one" talk.two; do
    folder=$work/talks/season/$episode
    mkdir -p "$folder"
    sox "$work/speech.wav" "$folder/1-host.wav" trim 0 3
    sox "$work/speech.wav" "$folder/2-guest.wav" trim 3 3 gain -12
done
sox -n -r 48000 -c 2 "$work/talks/season/talk one/music.wav" synth 3 pinknoise gain -40
mkdir -p "$work/talks/single" && cp "$work/speech.wav" "$work/talks/single/alone.wav"
status=0
"$catalogue" --conversations --sshloginfile "$work/hosts/sshlogins" "$work/talks" "$work/talks-out" -- --loudness podcast \
    >"$work/talks.log" 2>&1 || status=$?
episodes=$(find "$work/talks-out" -path '*/.tolvane-catalogue' -prune -o -name '*.wav' -print | wc -l)
echo "CHECK conversations over the two logins: exit status $status, $episodes episodes"
((status == 0 && episodes == 2)) || { cat "$work/talks.log"; fail "the episodes were not rendered"; }
for episode in "talk one" talk.two; do
    "$render" --quiet --loudness podcast --voices "$work/talks/season/$episode" "$work/talk-here.wav"
    cmp -s "$work/talk-here.wav" "$work/talks-out/season/$episode.wav" || fail "$episode: the catalogue's episode differs from tolvane-render's here"
done
# Run again with nothing left to do: nothing rendered, both already there.
again=$("$catalogue" --conversations --sshloginfile "$work/hosts/sshlogins" "$work/talks" "$work/talks-out" -- --loudness podcast 2>&1 | tail -1)
echo "CHECK the conversations run again: $again"
[[ $again == "0 rendered, 2 already there, 0 failed: "* ]] || fail "a run with nothing to do did not say so"
# On this machine alone (-S :) nothing is said but the summary: no warning of GNU parallel's.
status=0
"$catalogue" --conversations -S : "$work/talks" "$work/talks-here" -- --loudness podcast >"$work/talks-here.log" 2>&1 || status=$?
echo "CHECK conversations on this machine alone: exit status $status, $(wc -l <"$work/talks-here.log") line(s) said"
((status == 0)) && [[ $(wc -l <"$work/talks-here.log") == 1 ]] || { cat "$work/talks-here.log"; fail "-S : said more than its summary"; }

# 6. A misspelt render option: refused once, with exit status 2, before any job, and before
# --restart forgets the earlier run.
reports_before=$(find "$work/whole" -name '*.json' | wc -l)
status=0
"$catalogue" --restart -S : "$work/source" "$work/whole" -- --loudnes podcast >"$work/misspelt.log" 2>&1 || status=$?
reports_after=$(find "$work/whole" -name '*.json' | wc -l)
echo "CHECK a misspelt option with --restart: exit status $status, $reports_after of $reports_before reports kept: $(head -1 "$work/misspelt.log")"
((status == 2)) && grep -q 'unknown option --loudnes' "$work/misspelt.log" || fail "the misspelt option was not refused once with exit status 2"
((reports_after == reports_before)) || fail "--restart deleted the earlier run's reports before refusing"

# 7. A podcast's back catalogue republished: MP3 and M4A episodes, mono and stereo, with tags, cover
# and chapters, over the two logins. Each stays in its format with all three, at -16 LUFS stereo and
# -19 mono as published (ffmpeg's own meter), under the ceiling; run again, nothing is rendered.
mkdir -p "$work/podcast/show"
ffmpeg -loglevel error -f lavfi -i color=c=red:s=32x32 -frames:v 1 "$work/cover.png"
printf ';FFMETADATA1\ntitle=Episode 7\nartist=Kestrow Podcast\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=Intro\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=9000\ntitle=Talk\n' \
    >"$work/chapters.txt"
for kind in mp3:libmp3lame m4a:aac; do
    for channels in 1 2; do
        ffmpeg -loglevel error -i "$work/speech.wav" -i "$work/cover.png" -i "$work/chapters.txt" -map 0:a -map 1 -map_metadata 2 \
            -map_chapters 2 -t 9 -ac $channels -c:a "${kind#*:}" -c:v png -disposition:v attached_pic \
            "$work/podcast/show/episode-$channels-channel-${kind%:*}.${kind%:*}"
    done
done
status=0
"$catalogue" --sshloginfile "$work/hosts/sshlogins" "$work/podcast" "$work/published" -- --loudness podcast >"$work/published.log" 2>&1 || status=$?
echo "CHECK a podcast republished over the two logins: exit status $status"
((status == 0)) || { cat "$work/published.log"; fail "the podcast was not republished"; }
for episode in "$work"/podcast/show/*; do
    name=${episode##*/} target=-16
    [[ $name == episode-1-* ]] && target=-19
    published=$work/published/show/$name
    read -r loudness peak < <(ffmpeg -nostats -i "$published" -af ebur128=peak=true -f null - 2>&1 |
        awk '$1 == "I:" { i = $2 } $1 == "Peak:" { p = $2 } END { print i, p }')
    read_back=$(ffprobe -v error -show_chapters -show_entries format_tags:stream=codec_name -of compact "$published" 2>&1 || true)
    chapters=$(grep -c '^chapter|' <<<"$read_back" || true)
    echo "CHECK $name as published: $loudness LUFS (target $target), $peak dBTP, $chapters chapters"
    awk -v l="$loudness" -v t=$target -v p="$peak" 'BEGIN { exit !(l - t <= 0.2 && t - l <= 0.2 && p <= -1.0) }' ||
        fail "$name: $loudness LUFS, $peak dBTP as published"
    [[ $read_back == *"tag:title=Episode 7"* && $read_back == *"codec_name=png"* && $chapters == 2 ]] ||
        fail "$name: the tags, cover or chapters are not all there: $read_back"
done
again=$("$catalogue" --sshloginfile "$work/hosts/sshlogins" "$work/podcast" "$work/published" -- --loudness podcast 2>&1 | tail -1)
echo "CHECK the podcast run again: $again"
[[ $again == "0 rendered, 4 already there, 0 failed: "* ]] || fail "the second run did not find the published episodes there"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
