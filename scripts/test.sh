#!/usr/bin/env bash
# The whole test suite: installs what the machine lacks, builds the release preset and runs
# every test through ctest. Usage: scripts/test.sh [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-release}

scripts/setup.sh >/dev/null
scripts/build.sh "$preset"
ctest --preset "$preset" --parallel "$(nproc)"
