#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# What an open editor costs: the installed-style stand-alone program with its page in the real web
# view under Xvfb, its audio through a dummy JACK server at 512 samples, for SECONDS (default 20)
# in two states: nothing playing (digital silence in), and speech playing into its input (ecasound
# feeding a JACK port, as a file would through the player). Prints the CPU share of one core of
# every process involved: the program, the web view's helper, WebKit's processes and the X server;
# and their sum. The same run measures the X server alone before the program starts, as the peer.
# Usage: bench/run-editor-bench.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
scripts/build.sh release --target Tolvane_Standalone >/dev/null
program=$(find build/src/plugin/Tolvane_artefacts/Release/Standalone -maxdepth 1 -type f -name Tolvane | head -1)

if [[ -z ${DISPLAY:-} ]]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

work=$(mktemp -d)
server=tolvane-bench
jackd_pid= app_pid= feed_pid=
. tests/host/standalone-jack.sh
# Every step runs whatever the one before it returned: the feed and the program may be gone, and
# wait hands back the program's own exit status.
cleanup() {
    [[ -z $feed_pid ]] || kill "$feed_pid" 2>/dev/null || true
    if [[ -n $app_pid ]]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    stop_standalone_jack
    rm -rf "$work"
}
trap cleanup EXIT

start_standalone_jack "$work" "$server" || { echo "the dummy JACK server did not start: $(cat "$work/jackd.log")" >&2; exit 1; }

# The X server of this display: the one whose command line names it.
xserver=$(pgrep -f "Xvfb $DISPLAY( |$)" | head -1 || true)

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
name_of() { tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | awk '{ n = $1; sub(".*/", "", n); print n ($2 == "--juce-gtkwebkitfork-child" ? " (web view helper)" : "") }'; }
processes() { # the program's processes (by their private home) and the X server
    local environ
    for environ in /proc/[0-9]*/environ; do
        grep -qsz "^HOME=$HOME$" "$environ" && [[ ${environ%/environ} != /proc/$jackd_pid ]] && [[ ${environ%/environ} != /proc/${feed_pid:-0} ]] &&
            basename "${environ%/environ}"
    done
    [[ -n $xserver ]] && echo "$xserver"
    return 0
}

# CPU share of one core of each process over the window.
measure() { # label
    local -A before
    local pid hz total=0
    hz=$(getconf CLK_TCK)
    for pid in $(processes); do before[$pid]=$(ticks "$pid"); done
    sleep "$seconds"
    printf "%s\n" "$1"
    for pid in "${!before[@]}"; do
        local used=$(( $(ticks "$pid") - ${before[$pid]} ))
        printf "  %-40s %6.1f %%\n" "$(name_of "$pid")" "$(awk -v t="$used" -v hz="$hz" -v s="$seconds" 'BEGIN { print 100 * t / hz / s }')"
        total=$((total + used))
    done
    printf "  %-40s %6.1f %%\n" "total" "$(awk -v t="$total" -v hz="$hz" -v s="$seconds" 'BEGIN { print 100 * t / hz / s }')"
}

if [[ -n $xserver ]]; then
    hz=$(getconf CLK_TCK) t0=$(ticks "$xserver")
    sleep 5
    printf "peer: the X server alone, no program: %.1f %%\n" "$(awk -v t="$(( $(ticks "$xserver") - t0 ))" -v hz="$hz" 'BEGIN { print 100 * t / hz / 5 }')"
fi

"$program" >"$work/app.log" 2>&1 &
app_pid=$!
sleep 8 # the window, the web view's helper and the page

measure "editor open, nothing playing:"

scripts/make-demo-vocal.sh "$work/speech.wav" >/dev/null
sox "$work/speech.wav" -c 2 "$work/speech-long.wav" repeat 3
input=$(jack_lsp | grep -i -m1 "tolvane.*in" || true)
ecasound -q -f:f32_le,2,48000 -a:1 -i:"$work/speech-long.wav" -o:jack,"${input%:*}" >"$work/ecasound.log" 2>&1 &
feed_pid=$!
sleep 2
measure "editor open, speech playing in:"
