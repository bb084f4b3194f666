#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Starts the stand-alone program in the real web view (WebKitGTK, under the caller's X display)
# with --ui-self-test, playing through a dummy JACK server so that the processor runs and meter
# events flow. Checks that the page came from the embedded resources, called uiReady and received
# "status" and "meter" events, that the program quit by itself with status 0, and that no web view
# helper or WebKit process outlived it, nor outlives it when it is killed with SIGTERM or SIGKILL. Then, as a file manager would, drags a WAV file onto the window and
# drops it: the page is told to show and hide its drop hint, and the player loads the file by its
# real path. Saves a screenshot of the window when SCREENSHOT is given. First, without a display:
# --help, --version and a plain start answered at once. Last, with the input muted: the notice
# shown whole above the page (screenshot beside SCREENSHOT), and hidden by its button with the page
# moved up under the title bar.
# Usage: standalone-ui-test.sh STANDALONE_PROGRAM XDND_DROP_TOOL [SCREENSHOT.png]
set -euo pipefail

usage="usage: standalone-ui-test.sh STANDALONE_PROGRAM XDND_DROP_TOOL [SCREENSHOT.png]"
program=${1:?$usage}
drop_tool=${2:?$usage}
screenshot=${3:-}
[[ -n ${DISPLAY:-} ]] || { echo "FAIL: needs an X display (run under xvfb-run)" >&2; exit 1; }

work=$(mktemp -d)
server=tolvane-ui
jackd_pid=
app_pid=

# Each step runs whatever the one before returned (the program may be gone already).
cleanup() {
    [[ -z $app_pid ]] || kill "$app_pid" 2>/dev/null || true
    declare -F stop_standalone_jack >/dev/null && stop_standalone_jack
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [[ -f $work/app.log ]] && { echo "--- program output" >&2; cat "$work/app.log" >&2; }
    exit 1
}

# From a terminal with no display, the program answers --help and --version, and says it needs
# a display instead of waiting for a window that never comes.
help=$(env -u DISPLAY timeout 10 "$program" --help 2>&1) || fail "--help without a display: exit status $?: $help"
[[ $help == "usage: Tolvane"* ]] || fail "--help printed: $help"
version=$(env -u DISPLAY timeout 10 "$program" --version 2>&1) || fail "--version without a display: exit status $?"
[[ $version == "Tolvane "[0-9]* ]] || fail "--version printed: $version"
status=0
env -u DISPLAY timeout 10 "$program" >/dev/null 2>"$work/no-display.log" || status=$?
((status == 1)) && grep -q "no display" "$work/no-display.log" || fail "without a display: exit status $status: $(cat "$work/no-display.log")"
echo "CHECK without a display: --help, --version and a plain start answered at once"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/standalone-jack.sh"
start_standalone_jack "$work" "$server" || fail "the dummy JACK server did not start: $(cat "$work/jackd.log")"

# A take whose name needs escaping in the drag's file address.
take="$work/Take 1 (final).wav"
sox -n -r 48000 -c 1 -b 24 "$take" synth 1.5 sine 220 vol 0.1

# Until the program's self-test has an outcome (it then holds its window for 5 s).
await_self_test() { # log
    for _ in $(seq 300); do
        grep -q '^self-test: \(passed\|failed\)' "$1" && break
        sleep 0.1
    done
    grep -q '^self-test: passed' "$1"
}

"$program" --ui-self-test >"$work/app.log" 2>&1 &
app_pid=$!

# While the program holds its window after passing: the screenshot, then the drop.
if await_self_test "$work/app.log"; then
    if [[ -n $screenshot ]]; then
        mkdir -p "$(dirname "$screenshot")"
        ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$screenshot" ||
            echo "note: no screenshot taken" >&2
    fi
    "$drop_tool" Tolvane "$take" >"$work/drag.log" 2>&1 || fail "the drop failed: $(cat "$work/drag.log")"
fi

status=0
timeout 60 tail --pid="$app_pid" -f /dev/null || fail "the program did not quit within 60 s"
wait "$app_pid" || status=$?
app_pid=

((status == 0)) || fail "the program exited with status $status"
expect() { grep -q -- "$1" "$work/app.log" || fail "no line matching '$1'"; }
expect '^self-test: passed$'
expect '^resource / text/html$'
expect '^resource /juce/index.js text/javascript$'
expect '^resource /main.js text/javascript$'
expect '^call getUiState$'
expect '^call uiReady$'
expect '^event status {"ls": 0, .*"pl": {"f": ""'
expect '^event meter {"i": '

# The drop: hint shown, hidden, then the dropped take in the player.
drag_events=$( (grep '^event fileDrag ' "$work/app.log" || true) | cut -d' ' -f3 | tr '\n' ' ')
[[ $drag_events == "true false " ]] || fail "fileDrag events were '$drag_events', not 'true false'"
expect '"pl": {"f": "Take 1 (final).wav", "p": false, "l": false, "t": 0.0, "d": 1.5, "e": ""}'

# uiReady is the page's last start-up call: no event before it.
first_event=$(grep -n '^event ' "$work/app.log" | head -1 | cut -d: -f1)
ready=$(grep -n '^call uiReady$' "$work/app.log" | head -1 | cut -d: -f1)
((ready < first_event)) || fail "an event was sent before uiReady"

# The web view's helper process (the program itself, forked) and WebKit's processes must be gone
# with it: found by the private home they inherited.
survivors() {
    local environ
    for environ in /proc/[0-9]*/environ; do
        [[ $environ == /proc/$jackd_pid/environ ]] && continue
        grep -qsz "^HOME=$HOME$" "$environ" && tr '\0' ' ' < "${environ%/environ}/cmdline" && echo
    done
    return 0
}
expect_no_survivors() { # within SECONDS
    local left
    for _ in $(seq $(($1 * 10))); do
        left=$(survivors)
        [[ -z $left ]] && return
        sleep 0.1
    done
    fail "processes outlived the program $2: $left"
}
expect_no_survivors 1 "after it quit"

# Killed, the program leaves nothing behind either, whatever the signal.
for signal in TERM KILL; do
    "$program" --ui-self-test >"$work/app-$signal.log" 2>&1 &
    app_pid=$!
    await_self_test "$work/app-$signal.log" || fail "the page did not load before SIG$signal"
    [[ -n $(survivors | grep -v "^$program --ui-self-test") ]] || fail "no web view helper was running"
    kill "-$signal" "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    expect_no_survivors 1 "after SIG$signal"
done

# With the input muted (the framework's default for a program with inputs), the notice shows whole
# above the editor; "Hide" takes it away, and the web view moves up with the editor, its own
# colours where the notice was (not the window's empty background).
sed -i 's/name="shouldMuteInput" val="0"/name="shouldMuteInput" val="1"/' "$XDG_CONFIG_HOME/Tolvane.settings"
"$program" >"$work/app-muted.log" 2>&1 &
app_pid=$!
band= below= before=
for _ in $(seq 40); do
    sleep 0.5
    ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$work/muted.png" 2>/dev/null || continue
    read -r top bottom left right < <(head -1 <("$here/notice-band.py" "$work/muted.png"))
    [[ -n ${right:-} ]] || continue
    # The page is in place under the notice once the colour there holds from one look to the next.
    below=$("$here/notice-band.py" "$work/muted.png" $((left + 140)) $((bottom + 8)) | tail -1)
    [[ $below == "$before" && $below != "0 0 0" ]] && band="$top $bottom $left $right" && break
    before=$below
done
[[ -n $band ]] || fail "the muted-input notice never showed whole above the page"
[[ -n $screenshot ]] && cp "$work/muted.png" "${screenshot%.png}-muted-input.png"
xdotool mousemove $((right - 5 - 25)) $(((top + bottom) / 2)) click 1
hidden=
for _ in $(seq 20); do
    sleep 0.25
    ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$work/hidden.png" 2>/dev/null || continue
    mapfile -t seen < <("$here/notice-band.py" "$work/hidden.png" $((left + 140)) $((top + 8)))
    [[ -z ${seen[0]} && ${seen[1]} == "$below" ]] && hidden=1 && break
done
[[ -n $hidden ]] || fail "after Hide: notice '${seen[0]:-}', colour where it was ${seen[1]:-none}, the page's ${below}"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "CHECK the muted-input notice: whole above the page at rows $top to $bottom, hidden by its button with the page moved up"

echo "stand-alone page loaded, uiReady called, status and meter events received, a dropped file loaded, clean exit, nothing left behind after SIGTERM or SIGKILL"
