#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# What spreading a catalogue over machines costs: 20 recordings of SECONDS seconds each (default
# 3, as the catalogue test's, and 300), stereo 48 kHz 24-bit, in nested folders, rendered by
# tolvane-catalogue over two ssh logins on this machine (tests/host/catalogue/loopback-hosts.sh;
# two jobs each, every file copied there and back) and, in the same run, by tolvane-render -j 2
# here. Median wall time of RUNS runs each and the ratio. Needs root (it makes the two logins).
# Usage: bench/run-catalogue-bench.sh [RUNS] [SECONDS...]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
shift || true
lengths=("$@")
((${#lengths[@]})) || lengths=(3 300)
scripts/build.sh release --target tolvane-render >/dev/null
render=$PWD/build/src/render/command/tolvane-render
PATH=$(dirname "$render"):$PATH
catalogue=$PWD/scripts/tolvane-catalogue
# shellcheck source=/dev/null
source tests/host/catalogue/loopback-hosts.sh

work=$(mktemp -d -p "${TMPDIR:-/var/tmp}")
chmod 755 "$work"
trap 'stop_loopback_hosts; rm -rf "$work"' EXIT
start_loopback_hosts "$work/hosts" "$render" >/dev/null
scripts/make-demo-vocal.sh "$work/phrases.wav" >/dev/null

seconds_of() { # command...: wall seconds
    local start
    start=$(date +%s.%N)
    "$@" >"$work/last.log" 2>&1 || { echo "failed: $*" >&2; cat "$work/last.log" >&2; exit 1; }
    awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.2f", a - b }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

printf "%-12s | %-22s | %s\n" "recordings" "tolvane-render -j 2" "tolvane-catalogue, 2 logins (x the local run)"
for length in "${lengths[@]}"; do
    rm -rf "$work/source"
    for i in $(seq 20); do
        mkdir -p "$work/source/s$((i % 3))/e$((i % 4))"
        sox "$work/phrases.wav" -c 2 -b 24 "$work/source/s$((i % 3))/e$((i % 4))/take-$i.wav" repeat $((length / 25 + 1)) trim 0 "$length"
    done
    mapfile -d '' inputs < <(find "$work/source" -name '*.wav' -print0)
    local_runs=() catalogue_runs=()
    for _ in $(seq "$runs"); do
        rm -rf "$work/local" "$work/catalogue"
        local_runs+=("$(seconds_of "$render" --quiet -j 2 --preset 1 -o "$work/local" "${inputs[@]}")")
        catalogue_runs+=("$(seconds_of "$catalogue" --sshloginfile "$work/hosts/sshlogins" --jobs 2 "$work/source" "$work/catalogue" -- --preset 1)")
    done
    l=$(median "${local_runs[@]}") c=$(median "${catalogue_runs[@]}")
    printf "%-12s | %-22s | %s\n" "20 x ${length} s" "$(printf '%.2f s' "$l")" \
        "$(awk -v c="$c" -v l="$l" 'BEGIN { printf "%.2f s (x%.2f)", c, c / l }')"
done
