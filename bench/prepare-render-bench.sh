# SPDX-License-Identifier: AGPL-3.0-or-later
# shellcheck shell=bash disable=SC2034
# Sourced by the tolvane-render benchmarks (from the repository's root): builds tolvane-render,
# makes sure GNU time is there, and sets $render, a work folder $work removed on exit, and the demo
# vocal as a stereo WAV in $work/speech.wav; as_file makes a recording at a rate and layout.
scripts/build.sh release --target tolvane-render >/dev/null
render=$PWD/build/src/render/command/tolvane-render
[[ -x /usr/bin/time ]] || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends time >/dev/null

work=$(mktemp -d -p "${TMPDIR:-/var/tmp}")
trap 'rm -rf "$work"' EXIT
scripts/make-demo-vocal.sh "$work/phrases.wav" >/dev/null
sox "$work/phrases.wav" -c 2 "$work/speech.wav"

# The recording as RATE and CHANNELS (2: the second channel 3 dB down, as a stereo microphone pair
# rarely matches), 32-bit float: as_file IN OUT RATE CHANNELS
as_file() {
    local remix=(1)
    (($4 == 2)) && remix=(1 1v0.7)
    sox "$1" -e floating-point -b 32 "$2" rate -v "$3" remix "${remix[@]}"
}
