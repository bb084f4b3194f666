#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the release preset and runs the session benchmark under a virtual X display (for the
# editor's memory): INSTANCES instances of the built VST3 (default 64) through the framework's
# hosting classes, riding stereo 48 kHz speech in 64- and 4096-sample blocks on one thread, with
# the ride engine alone as the peer in the same run. The last line is the number of instances one
# core keeps up with at 64-sample blocks.
# Usage: bench/run-session-bench.sh [INSTANCES] [SECONDS] [REPETITIONS]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh release --target tolvane_session_bench Tolvane_VST3 >/dev/null
program=$(find build/bench -type f -name tolvane_session_bench -perm -u+x | head -1)
exec xvfb-run -a "$program" build/src/plugin/Tolvane_artefacts/Release/VST3/Tolvane.vst3 "${1:-64}" "${2:-2}" "${3:-5}"
