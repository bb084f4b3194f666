#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs the built LV2 bundle in an independent host: Debian's jalv under a dummy JACK server, with
# ecasound playing a tone into the plug-in's inputs and recording its outputs. Checks that jalv
# lists the twenty parameters and that a steady tone 10 dB under the target comes out raised by the
# default range of 6 dB. (jalv 1.6's console sets control ports only; the plug-in's parameters are
# LV2 properties, which it lists but cannot set.)
# Usage: jalv-lv2-test.sh LV2_BUNDLE_DIR
set -euo pipefail

bundle=${1:?usage: jalv-lv2-test.sh LV2_BUNDLE_DIR}
uri=https://kestrowrecords.com/plugins/tolvane
work=$(mktemp -d)
# One name for every run: a run that is killed leaves the name in JACK's registry of eight until
# the next run of this test frees it.
server=tolvane-jalv
client=tolvane-$$
jackd_pid=

cleanup() {
    [[ -n $jackd_pid ]] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=$server LV2_PATH=$(dirname "$bundle")

jackd -n "$server" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jackd_pid=$!

for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "the dummy JACK server did not start: $(cat "$work/jackd.log")"

# A 1 kHz tone at -29.5 dB RMS: about 10 dB under the default target once K-weighted.
sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/tone.wav" synth 4 sine 1000 vol 0.0474

# Ride, then list the controls and quit.
{
    sleep 8
    echo controls
    sleep 0.5
    echo quit
} | jalv -x -n "$client" "$uri" >"$work/jalv.log" 2>&1 &
jalv_pid=$!

for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q "^$client:audio_out_2$" && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -q "^$client:audio_out_2$" || fail "jalv did not load the plug-in: $(cat "$work/jalv.log")"
ecasound -q -f:f32_le,2,48000 -a:play -i:"$work/tone.wav" -o:jack,"$client" \
    -a:rec -i:jack,"$client" -o:"$work/out.wav" -t:5 >"$work/ecasound.log" 2>&1 ||
    fail "ecasound failed: $(cat "$work/ecasound.log")"

wait "$jalv_pid" || true

grep -q "a lv2:Plugin , lv2:DynamicsPlugin ;" "$bundle/dsp.ttl" || fail "the bundle does not describe a dynamics plug-in"

# The twenty parameters, as jalv lists them.
for id in target rangeUp rangeDown speed tolerance idleThreshold idleReturn lookahead detectorWindow \
          kWeighting musicSensitivity musicCalibration mode ride bloom grid outputTrim ceiling limiter bypass; do
    grep -q "^\(> \)*tolvane_$id = " "$work/jalv.log" || fail "jalv does not list $id: $(cat "$work/jalv.log")"
done

rms() { sox "$1" -n trim "$2" "$3" stats 2>&1 | awk '/RMS lev dB/ { print $4 }'; }
before=$(rms "$work/tone.wav" 2 1)
after=$(rms "$work/out.wav" 2.5 1)
gain=$(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.2f", a - b }')
echo "tone $before dB RMS in, $after dB RMS out: $gain dB"

awk -v g="$gain" 'BEGIN { exit !(g > 5.5 && g < 6.5) }' || fail "expected the default 6 dB boost, got $gain dB"
echo "1 passed, 0 failed"
