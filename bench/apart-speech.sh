# SPDX-License-Identifier: AGPL-3.0-or-later
# shellcheck shell=bash disable=SC2154
# Sourced by the delivery benchmarks (after prepare-render-bench.sh, which sets $work): makes a
# steady read ($work/steady.wav, the demo vocal's phrases all at one level) and from it speech whose
# phrases lie 24 dB apart ($work/apart.wav: 7 s stretches, every other one 24 dB down, 1.5 s pauses
# between them, 41 s), both 48 kHz mono.
scripts/make-demo-vocal.sh --steady "$work/steady.wav" >/dev/null
sox "$work/steady.wav" "$work/quiet.wav" vol -24dB
sox -n -r 48000 -c 1 "$work/pause.wav" trim 0 1.5
sox "$work/steady.wav" "$work/a.wav" trim 0 7
sox "$work/quiet.wav" "$work/b.wav" trim 7 7
sox "$work/steady.wav" "$work/c.wav" trim 14 7
sox "$work/quiet.wav" "$work/d.wav" trim 18 7
sox "$work/a.wav" "$work/pause.wav" "$work/b.wav" "$work/pause.wav" "$work/c.wav" "$work/pause.wav" "$work/d.wav" \
    "$work/pause.wav" "$work/a.wav" "$work/apart.wav"
