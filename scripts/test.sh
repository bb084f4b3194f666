#!/usr/bin/env bash
# The whole test suite: installs what the machine lacks, lints the JavaScript, builds the release
# preset, runs the engine, processor and renderer tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the file player, export and renderer tests under ThreadSanitizer and
# short runs of the fuzzers, then every test through ctest, under a virtual X display (the
# plug-in's windows and the LV2 host need one).
# Usage: scripts/test.sh [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-release}

scripts/setup.sh >/dev/null

# The page's scripts, the browser tests and the Node scripts: ESLint's recommended rules.
npx --no-install eslint .

scripts/build.sh "$preset"

# Memory errors, leaks and undefined behaviour; any report fails the run.
scripts/build.sh asan --target tolvane_dsp_tests tolvane_plugin_tests tolvane-render tolvane_render_tests
export ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
build-asan/tests/tolvane_dsp_tests --gtest_brief=1
xvfb-run -a build-asan/tests/tolvane_plugin_tests --gtest_brief=1
build-asan/tests/tolvane_render_tests --gtest_brief=1

# The threads of the player, the export and the editor that drives them, raced under
# ThreadSanitizer; a report fails the run.
scripts/build.sh tsan --target tolvane_plugin_tests
raced=(FilePlayer FileRenderJob FileRenderer Editor)
tsan_log=$(mktemp)
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" xvfb-run -a \
    build-tsan/tests/tolvane_plugin_tests --gtest_brief=1 --gtest_filter="$(printf '%s*:' "${raced[@]}")" | tee "$tsan_log"
# A suite renamed away from the filter would drop out of this run without a word.
grep -q "tests from ${#raced[@]} test suites ran" "$tsan_log" ||
    { echo "the ThreadSanitizer run did not find all of its suites (${raced[*]})" >&2; exit 1; }
rm -f "$tsan_log"

# Short fuzzing runs from the seed corpus, in a scratch copy (libFuzzer adds what it finds there);
# a crash, a leak or a hang fails the run.
scripts/build.sh fuzz --target StateRestoreFuzzer AudioFileFuzzer
fuzz=$(mktemp -d)
trap 'rm -rf "$fuzz"' EXIT
cp -r tests/fuzz/corpus/. "$fuzz"
# A fixed seed: the same commit fuzzes the same inputs on every run (long runs, by hand, explore).
build-fuzz/tests/fuzz/StateRestoreFuzzer -seed=1 -runs=5000 -artifact_prefix="$fuzz/" "$fuzz/state"
build-fuzz/tests/fuzz/AudioFileFuzzer -seed=1 -runs=300 -timeout=120 -artifact_prefix="$fuzz/" "$fuzz/audio"

xvfb-run -a ctest --preset "$preset" --parallel "$(nproc)"
