#!/usr/bin/env bash
# The main job: installs what the machine lacks, builds, installs the programs under PREFIX
# (default ~/.local), makes a demo vocal and rides it, printing the level spread before and after.
# The ridden file is written next to the demo: build/demo/demo-vocal (ridden).wav
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=${PREFIX:-$HOME/.local}

scripts/setup.sh >/dev/null
scripts/build.sh release
cmake --install build --prefix "$prefix" >/dev/null

mkdir -p build/demo
vocal=build/demo/demo-vocal.wav
ridden="build/demo/demo-vocal (ridden).wav"
scripts/make-demo-vocal.sh "$vocal"

sox "$vocal" -t f32 - | "$prefix/bin/tolvane-ride-demo" 48000 |
    sox -t f32 -r 48000 -c 1 - -e floating-point -b 32 "$ridden"

echo "Ridden vocal: $ridden"
