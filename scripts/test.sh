#!/usr/bin/env bash
# The whole test suite: installs what the machine lacks, builds the release preset, runs the file
# player, export and renderer tests under ThreadSanitizer, then every test through ctest, under a
# virtual X display (the plug-in's windows and the LV2 host need one).
# Usage: scripts/test.sh [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-release}

scripts/setup.sh >/dev/null
scripts/build.sh "$preset"

# The threads of the player and the export, raced under ThreadSanitizer; a report fails the run.
scripts/build.sh tsan --target tolvane_plugin_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" xvfb-run -a \
    build-tsan/tests/tolvane_plugin_tests --gtest_brief=1 --gtest_filter='FilePlayer*:FileRenderJob*:FileRenderer*'

xvfb-run -a ctest --preset "$preset" --parallel "$(nproc)"
