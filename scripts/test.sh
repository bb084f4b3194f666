#!/usr/bin/env bash
# The whole test suite: installs what the machine lacks, builds the release preset and runs
# every test through ctest, under a virtual X display (the plug-in's windows and the LV2 host need
# one). Usage: scripts/test.sh [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-release}

scripts/setup.sh >/dev/null
scripts/build.sh "$preset"
xvfb-run -a ctest --preset "$preset" --parallel "$(nproc)"
