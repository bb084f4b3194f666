#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The built plug-in in Debian's Ardour 7, an independent host, against tolvane-render: a spoken
# recording on a stereo track, the plug-in set through Ardour's own controls, the session exported
# and compared sample for sample with tolvane-render's output of the same file.
#   defaults at 44.1, 48 and 96 kHz, and target -24 / rangeUp 9 set in Ardour: within 1e-5
#   the plug-in's own Bypass on, and Ardour's processor disable: output = input
#   musicSensitivity 0.5 with no sidechain routed: as with the defaults
#   3 s played from 0:05 and stopped, or 0:04 to 0:06 played twice round, before the export: the
#   export is tolvane-render's all the same
#   saved, loaded again in a new run: the export is the same, and Ardour's VST3 controls show the
#   values that were set
#   the Ride lane recorded as users do, in Write, then Touch (Ardour's second take), Latch and
#   Touch again, the transport rolled and stopped each time: Ardour survives every pass
#   the ride tolvane-render wrote, as Ardour's Ride lane (every 8th point) played back in Read:
#   the export follows tolvane-render's ride within 0.15 dB median, 1 dB worst, under the ceiling
# Usage: ardour-test.sh lv2|vst3 BUNDLE TOLVANE_RENDER
set -euo pipefail

format=${1:?usage: ardour-test.sh lv2|vst3 BUNDLE TOLVANE_RENDER}
bundle=${2:?usage: ardour-test.sh lv2|vst3 BUNDLE TOLVANE_RENDER}
render=${3:?usage: ardour-test.sh lv2|vst3 BUNDLE TOLVANE_RENDER}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/tolvane-ardour-test.XXXXXX)
# A failed run leaves its recordings, exports and Ardour's logs where the last failed run of this
# format left them, to see what differed.
kept=/tmp/tolvane-ardour-test-failed-$format
finish() {
    local status=$?
    if ((status != 0)); then
        rm -rf "$kept" && mv "$work" "$kept" && echo "this run's files are kept in $kept"
    else
        rm -rf "$work"
    fi
}
trap finish EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Ardour holds a VST3 control normalised: the value's range goes with it (ignored for LV2).
target="target=-24@-40:0:-18"
range_up="rangeUp=9@0:12"
bypass_on="bypass=1@0:1"
music_half="musicSensitivity=0.5@0:1"

# Twelve seconds of speech, phrases up to 9 dB apart, the right channel 3 dB under the left so
# that a swapped or summed channel shows.
"$here/../../../scripts/make-demo-vocal.sh" "$work/speech.wav" >/dev/null
sox "$work/speech.wav" -e floating-point -b 32 "$work/in-48000.wav" trim 0 12 remix 1 1v0.708
for rate in 44100 96000; do
    sox "$work/in-48000.wav" "$work/in-$rate.wav" rate -v "$rate"
done

# Peak of the difference of two files in dB, -inf when identical; refuses files of different
# lengths or channel counts.
difference_db() {
    local a=$1 b=$2
    [[ $(soxi -V1 -s "$a") == "$(soxi -V1 -s "$b")" && $(soxi -V1 -c "$a") == "$(soxi -V1 -c "$b")" ]] ||
        { echo "shape $(soxi -V1 -c "$a")x$(soxi -V1 -s "$a") vs $(soxi -V1 -c "$b")x$(soxi -V1 -s "$b")"; return; }
    sox -V1 -m -v 1 "$a" -v -1 "$b" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }'
}

expect_within() { # what a b limit_db
    local what=$1 d
    d=$(difference_db "$2" "$3")
    echo "CHECK $what: difference peak $d dB (limit $4 dB)"
    [[ $d == -inf ]] && return
    awk -v d="$d" -v limit="$4" 'BEGIN { exit !(d ~ /^-?[0-9.]+$/ && d + 0 <= limit + 0) }' || fail "$what: $d dB"
}

expect_identical() { # what a b
    local what=$1 d
    d=$(difference_db "$2" "$3")
    echo "CHECK $what: difference peak $d dB (must be -inf)"
    [[ $d == -inf ]] || fail "$what: not identical ($d dB)"
}

# One Ardour run; its log is kept as ardour-NAME.log for the checks on printed values.
in_ardour() { # name input args...
    local name=$1 input=$2
    shift 2
    "$here/run-ardour.sh" "--$format" "$bundle" "$@" "$input" "$work/ardour-$name.wav" \
        >"$work/ardour-$name.log" 2>&1 || true
    grep -E '^(RUN|SET|RESULT|FAIL)' "$work/ardour-$name.log" | sed "s/^/  $name: /"
    grep -q '^RESULT ok' "$work/ardour-$name.log" || { fail "$name: the Ardour run failed"; cat "$work/ardour-$name.log"; }
}

rendered() { # name input args...
    local name=$1 input=$2
    shift 2
    "$render" --quiet "$@" "$input" "$work/render-$name.wav" || fail "tolvane-render $name"
}

rendered defaults-48000 "$work/in-48000.wav"
rendered set "$work/in-48000.wav" --set target=-24 --set rangeUp=9
for rate in 44100 96000; do rendered "defaults-$rate" "$work/in-$rate.wav"; done

limit=-100 # 1e-5
for rate in 44100 48000 96000; do
    in_ardour "defaults-$rate" "$work/in-$rate.wav"
    expect_within "defaults at $rate Hz" "$work/ardour-defaults-$rate.wav" "$work/render-defaults-$rate.wav" $limit
done

in_ardour set "$work/in-48000.wav" --reload "$target" "$range_up"
expect_within "target -24, rangeUp 9 set in Ardour" "$work/ardour-set.wav" "$work/render-set.wav" $limit
expect_identical "the same session loaded again" "$work/ardour-set-reloaded.wav" "$work/ardour-set.wav"
# Every control as Ardour shows it, after setting and after loading again. Ardour 7 holds an LV2
# property's control value on its own side, never saves it and ignores the values a plug-in
# announces (only file paths), so its LV2 controls read 0 until set; the reloaded audio above
# shows the plug-in restored them. VST3 controls are read from the plug-in.
values() { grep "^PARAM $1 " "$work/ardour-set.log" | sed "s/^PARAM $1 //"; }
if [[ $format == vst3 ]]; then
    [[ -n $(values set) && $(values set) == "$(values reloaded)" ]] ||
        fail "Ardour's controls after reloading differ: $(diff <(values set) <(values reloaded))"
    for value in "Target = 0.3456" "Range Up = 0.75 " "Speed = 0.9108"; do
        values reloaded | grep -q "^$value" || fail "after reloading, Ardour does not show $value"
    done
fi

in_ardour listened "$work/in-48000.wav" --listen 5:3
expect_within "exported after 3 s were played from 0:05" "$work/ardour-listened.wav" "$work/render-defaults-48000.wav" $limit

in_ardour looped "$work/in-48000.wav" --loop 4:6
expect_within "exported after 0:04 to 0:06 was played twice round" "$work/ardour-looped.wav" "$work/render-defaults-48000.wav" $limit

in_ardour bypass "$work/in-48000.wav" "$bypass_on"
expect_identical "the plug-in's own Bypass on" "$work/ardour-bypass.wav" "$work/in-48000.wav"

in_ardour disabled "$work/in-48000.wav" --disable
expect_identical "Ardour's processor disable" "$work/ardour-disabled.wav" "$work/in-48000.wav"

in_ardour music "$work/in-48000.wav" "$music_half"
expect_within "musicSensitivity 0.5, nothing routed to the sidechain" "$work/ardour-music.wav" \
    "$work/render-defaults-48000.wav" $limit

# Each pass in a run of its own would hide nothing: a crash during a pass is a failure even when a
# later attempt gets through.
in_ardour passes "$work/in-48000.wav" --passes Write,Touch,Latch,Touch
grep -q '^PASSES survived' "$work/ardour-passes.log" || fail "Ardour did not get through the ride passes"
if grep -E 'crashed or timed out .* after: (SAVED|PASS) ' "$work/ardour-passes.log"; then
    fail "Ardour crashed while the Ride lane was recorded"
fi

"$render" --quiet --write-ride "$work/ride.csv" "$work/in-48000.wav" "$work/render-ride.wav" || fail "tolvane-render --write-ride"
in_ardour read "$work/in-48000.wav" --lane "$work/ride.csv:8" "mode=1@0:1"
status=0
read_vs_ride=$(python3 "$here/../gain-difference.py" "$work/in-48000.wav" "$work/ardour-read.wav" \
    "$work/render-ride.wav" --limits 0.15 1) || status=$?
echo "CHECK Read of the written ride against the ride: $read_vs_ride"
((status == 0)) || fail "Read in Ardour strays from the ride"
peak=$(sox "$work/ardour-read.wav" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
echo "CHECK Read export peak: $peak dBFS (ceiling -1)"
awk -v p="$peak" 'BEGIN { exit !(p + 0 <= -1.0 + 1e-4) }' || fail "the Read export passes the ceiling: $peak dBFS"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
