#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The whole test suite: installs what the machine lacks, checks the documentation's links, lints
# the JavaScript and checks the C++ formatting, builds the release preset and checks what its
# release archive and install carry, runs the engine, processor and renderer tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the tests labelled threads under
# ThreadSanitizer and short runs of the fuzzers, then every test through ctest, under a virtual X
# display (the plug-in's windows and the LV2 host need one).
# Usage: scripts/test.sh [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-release}

scripts/setup.sh >/dev/null

# Every link from the README and docs/ to a file of the repository resolves.
scripts/check-doc-links.py

# The page's scripts, the browser tests and the Node scripts: ESLint's recommended rules. The C++
# as .clang-format writes it.
npx --no-install eslint .
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror

# A warning in the project's own sources fails the build (the framework's keep their own flags).
cmake --preset "$preset" -DTOLVANE_WARNINGS_AS_ERRORS=ON >/dev/null
scripts/build.sh "$preset"

# What a release carries: the archive holds the programs, the licence and the notices, and an
# install puts the licence and the notices beside the programs.
scripts/check-release-archive.sh "$preset"

# Memory errors, leaks and undefined behaviour, over every test labelled dsp, plugin, threads or
# render; any report fails the run, and so does a label that finds no test.
scripts/build.sh asan --target tolvane_dsp_tests tolvane_plugin_tests tolvane_threaded_tests tolvane-render tolvane_render_tests \
    tolvane_render_threaded_tests
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    xvfb-run -a ctest --preset asan -L 'dsp|plugin|threads|render' --no-tests=error --parallel "$(nproc)"

# The threads of the player, the export and the editor that drives them, and of a conversation's
# render (the tests labelled threads), raced under ThreadSanitizer; a report fails the run, also one
# from the tolvane-render those tests start.
scripts/build.sh tsan --target tolvane_threaded_tests tolvane-render tolvane_render_threaded_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    xvfb-run -a ctest --preset tsan -L threads --no-tests=error --parallel "$(nproc)"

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
