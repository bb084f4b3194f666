#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the release preset and runs the engine benchmark: five repetitions of each case, with the
# stereo K-weighting filter alone as the peer in the same run. Prints the medians and the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh release --target tolvane_engine_bench >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT

build/bench/tolvane_engine_bench --benchmark_repetitions=5 --benchmark_min_time=1 \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$out"

python3 - "$out" <<'PY'
import json, sys
rows = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b["aggregate_name"] == "median"}
peer = rows["BM_KWeightingOnly"]["ns_per_frame"]
print(f"{'case':28} {'ns/stereo frame':>16} {'x real time':>12} {'x peer cost':>12}")
for name, row in rows.items():
    print(f"{name:28} {row['ns_per_frame']:16.2f} {row['x_realtime']:12.0f} {row['ns_per_frame'] / peer:12.2f}")
PY
