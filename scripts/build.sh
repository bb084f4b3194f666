#!/usr/bin/env bash
# Configures and builds one preset (default: release). Incremental: ccache and Ninja keep
# repeated builds short. Usage: scripts/build.sh [PRESET] [extra cmake --build args]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-release}
shift || true

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tolvane/ccache}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" "$@"
