#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The main job: installs what the machine lacks, builds what it installs (plug-ins in
# ~/.vst3 and ~/.lv2, programs under PREFIX, default ~/.local), then rides the demo vocal made by
# the build with tolvane-render and prints the level spread and the loudness before and after.
# The ridden file, the report and the plot of the ride are written to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=${PREFIX:-$HOME/.local}

scripts/setup.sh >/dev/null
# Only what is installed and run here: the tests and benchmarks are the test command's.
scripts/build.sh release --target Tolvane_VST3 Tolvane_LV2 Tolvane_Standalone tolvane-render demo-vocal
cmake --install build --prefix "$prefix" >/dev/null

demo=build/demo
"$prefix/bin/tolvane-render" --report "$demo/report.json" --plot "$demo/ride.svg" \
    "$demo/demo-vocal.wav" "$demo/demo-vocal (Tolvane).wav"

python3 - "$demo/report.json" <<'PY'
import json, sys
f = json.load(open(sys.argv[1]))["files"][0]
b, a = f["before"], f["after"]
print(f"level over the spoken passages (K-weighted, 400 ms windows):")
print(f"  before: 10% {b['p10Db']:6.1f}  median {b['p50Db']:6.1f}  90% {b['p90Db']:6.1f} dB   spread {b['spreadDb']:4.1f} dB")
print(f"  after:  10% {a['p10Db']:6.1f}  median {a['p50Db']:6.1f}  90% {a['p90Db']:6.1f} dB   spread {a['spreadDb']:4.1f} dB")
print(f"  gain used {f['gainMinDb']:+.1f} to {f['gainMaxDb']:+.1f} dB, limiter working {f['limiterSeconds']:.1f} s")
print(f"loudness (ITU-R BS.1770, EBU R128):")
for name, figures in (("before", b), ("after", a)):
    print(f"  {name + ':':7} integrated {figures['integratedLufs']:6.1f} LUFS   range {figures['loudnessRangeLu']:4.1f} LU"
          f"   true peak {figures['truePeakDbtp']:5.1f} dBTP")
PY
echo "Ridden vocal: $demo/demo-vocal (Tolvane).wav"
echo "Plot of the ride: $demo/ride.svg"
