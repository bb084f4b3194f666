#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Configures and builds one preset (default: release). Incremental: ccache and Ninja keep
# repeated builds short. The LV2 post-build step loads the plug-in, which needs an X display:
# without one the build runs under xvfb-run. Usage: scripts/build.sh [PRESET] [cmake --build args]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-release}
shift || true

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tolvane/ccache}
# Paths relative to the clone, so that a fresh clone elsewhere (as CI makes) hits the same cache.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake --preset "$preset" >/dev/null

if [[ -z ${DISPLAY:-} ]]; then
    xvfb-run -a cmake --build --preset "$preset" "$@"
else
    cmake --build --preset "$preset" "$@"
fi
