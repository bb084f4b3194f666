# SPDX-License-Identifier: AGPL-3.0-or-later
# shellcheck shell=bash disable=SC2034
# Sourced by the tolvane-render benchmarks (from the repository's root): builds tolvane-render,
# makes sure GNU time is there, and sets $render, a work folder $work removed on exit, and the demo
# vocal as a stereo WAV in $work/speech.wav.
scripts/build.sh release --target tolvane-render >/dev/null
render=$PWD/build/src/render/tolvane-render
[[ -x /usr/bin/time ]] || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends time >/dev/null

work=$(mktemp -d -p "${TMPDIR:-/var/tmp}")
trap 'rm -rf "$work"' EXIT
scripts/make-demo-vocal.sh "$work/phrases.wav" >/dev/null
sox "$work/phrases.wav" -c 2 "$work/speech.wav"
