#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# What spreading a catalogue over machines costs: 20 recordings of SECONDS seconds each (default
# 3, as the catalogue test's, and 300), stereo 48 kHz 24-bit, in nested folders, rendered by
# tolvane-catalogue over two ssh logins on this machine (tests/host/catalogue/loopback-hosts.sh;
# two jobs each, every file copied there and back) and, in the same run, by tolvane-render -j 2
# here; with the logins as they are and with ssh's connection sharing (ControlMaster) in them.
# Median wall time of RUNS runs each and the ratio. Needs root (it makes the two logins).
# Usage: bench/run-catalogue-bench.sh [RUNS] [SECONDS...]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
shift || true
lengths=("$@")
((${#lengths[@]})) || lengths=(3 300)
scripts/build.sh release --target tolvane-render >/dev/null
render=$PWD/build/src/render/tolvane-render
PATH=$(dirname "$render"):$PATH
catalogue=$PWD/scripts/tolvane-catalogue
# shellcheck source=/dev/null
source tests/host/catalogue/loopback-hosts.sh

work=$(mktemp -d -p "${TMPDIR:-/var/tmp}")
chmod 755 "$work"
trap 'stop_loopback_hosts; rm -rf "$work"' EXIT
start_loopback_hosts "$work/hosts" "$render" >/dev/null
sed "s|^ssh |ssh -o ControlMaster=auto -o ControlPath=$work/hosts/%r@%h:%p -o ControlPersist=60 |" \
    "$work/hosts/sshlogins" >"$work/hosts/shared-sshlogins"
scripts/make-demo-vocal.sh "$work/phrases.wav" >/dev/null

seconds_of() { # command...: wall seconds
    local start
    start=$(date +%s.%N)
    "$@" >"$work/last.log" 2>&1 || { echo "failed: $*" >&2; cat "$work/last.log" >&2; exit 1; }
    awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.2f", a - b }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

printf "%-12s | %-22s | %-30s | %-30s\n" "recordings" "tolvane-render -j 2" "catalogue, 2 logins (x local)" "with ControlMaster (x local)"
for length in "${lengths[@]}"; do
    rm -rf "$work/source"
    for i in $(seq 20); do
        mkdir -p "$work/source/s$((i % 3))/e$((i % 4))"
        sox "$work/phrases.wav" -c 2 -b 24 "$work/source/s$((i % 3))/e$((i % 4))/take-$i.wav" repeat $((length / 25 + 1)) trim 0 "$length"
    done
    mapfile -d '' inputs < <(find "$work/source" -name '*.wav' -print0)
    local_runs=() plain_runs=() shared_runs=()
    for _ in $(seq "$runs"); do
        rm -rf "$work/local" "$work/plain" "$work/shared"
        local_runs+=("$(seconds_of "$render" --quiet -j 2 --preset 1 -o "$work/local" "${inputs[@]}")")
        plain_runs+=("$(seconds_of "$catalogue" --sshloginfile "$work/hosts/sshlogins" --jobs 2 "$work/source" "$work/plain" -- --preset 1)")
        shared_runs+=("$(seconds_of "$catalogue" --sshloginfile "$work/hosts/shared-sshlogins" --jobs 2 "$work/source" "$work/shared" -- --preset 1)")
    done
    l=$(median "${local_runs[@]}") p=$(median "${plain_runs[@]}") s=$(median "${shared_runs[@]}")
    printf "%-12s | %-22s | %-30s | %-30s\n" "20 x ${length} s" "$(printf '%.2f s' "$l")" \
        "$(awk -v p="$p" -v l="$l" 'BEGIN { printf "%.2f s (x%.1f)", p, p / l }')" \
        "$(awk -v s="$s" -v l="$l" 'BEGIN { printf "%.2f s (x%.1f)", s, s / l }')"
done
