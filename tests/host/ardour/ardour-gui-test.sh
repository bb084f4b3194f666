#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The ride recorded in Ardour 7's GUI, as a user records it: Debian's Ardour with its window on
# the X display given (Xvfb), the dummy backend at 48 kHz with 1024-sample blocks, a session with
# 15 s of stereo speech and the VST3 on the track, driven from inside Ardour by a Lua callback hook
# (ardour-gui-driver.lua). Twice: with the plug-in's window closed, and with it open (the session
# opens it, as Ardour reopens the plug-in windows a session was saved with).
#   the Ride lane in Write, then Touch (Ardour's second take), then Latch, the transport rolled
#   from the start and stopped each time: Ardour survives every pass, window open or closed
#   with the window open, each recorded lane lies within 10 ms of tolvane-render's ride (0.05 dB
#   median there); the session saved with the lane in Play and the plug-in in Read, and exported
#   from Ardour's GUI as a user exports it: within 0.15 dB median and 1 dB worst of
#   tolvane-render's ride (which Ardour's own Ride export equals: ardour-test.sh), and under the
#   ceiling
#   with the window closed, Ardour records no ride (it takes a plug-in's edits from its own GUI
#   thread only, which a VST3 reaches through its window): the points are counted, not checked;
#   its GUI export is whole and under the ceiling
# Usage: ardour-gui-test.sh [--keep DIR] VST3_BUNDLE TOLVANE_RENDER
set -euo pipefail

# Ardour 7.3's AVX-512 buffer mixing (x86_avx512f_mix_buffers_no_gain, on the export thread) writes
# past the end of its buffer now and then, corrupting the heap or the export (fixed in Ardour 8.5):
# an export that aborted at random would fail CI for a fault of Ardour's, and a retry would hide
# one of ours.
# On a machine with AVX-512 (and so AVX and FMA), Ardour's override of what it detects keeps it on
# its AVX routines: flush-to-zero, denormals-are-zero, SSE, SSE2, AVX and FMA (0x5f), no AVX-512.
if [[ -z ${ARDOUR_FPU_FLAGS:-} ]] && grep -qw avx512f /proc/cpuinfo; then
    export ARDOUR_FPU_FLAGS=95
fi

keep=
if [[ ${1:-} == --keep ]]; then keep=${2:?}; shift 2; fi

bundle=$(realpath "${1:?usage: ardour-gui-test.sh VST3_BUNDLE TOLVANE_RENDER}")
render=$(realpath "${2:?usage: ardour-gui-test.sh VST3_BUNDLE TOLVANE_RENDER}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[[ -n ${DISPLAY:-} ]] || { echo "FAIL: no X display (run under xvfb-run)"; exit 1; }
for tool in ardour sox python3 timeout setsid; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done
work=$(mktemp -d /tmp/tolvane-ardour-gui.XXXXXX)
ardour_group=
stop_ardour() {
    [[ -n $ardour_group ]] || return 0
    kill -TERM -- "-$ardour_group" 2>/dev/null || true
    for _ in {1..50}; do kill -0 -- "-$ardour_group" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$ardour_group" 2>/dev/null || true
    ardour_group=
}
cleanup() {
    stop_ardour
    [[ -z $keep ]] || { mkdir -p "$keep" && cp -a "$work/." "$keep/" && echo "KEPT $keep"; }
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Runs a measuring command, prints its line, and counts a failure when it exits non-zero.
check() { # what command...
    local what=$1 out status=0
    shift
    out=$("$@") || status=$?
    echo "CHECK $what: $out"
    ((status == 0)) || fail "$what"
}

"$here/../../../scripts/make-demo-vocal.sh" "$work/speech.wav" >/dev/null
# Half a second of silence first, as a take starts: each pass then starts the ride afresh, as a
# render does, whatever the pass before left in the plug-in.
sox "$work/speech.wav" -e floating-point -b 32 "$work/in.wav" pad 0.5 0 trim 0 15 remix 1 1v0.708
"$render" --quiet --write-ride "$work/ride.csv" "$work/in.wav" "$work/render.wav"

# The session, made by the headless harness: the recording at 0, the VST3 first on the track.
"$here/run-ardour.sh" --vst3 "$bundle" --keep "$work/made" "$work/in.wav" "$work/made.wav" >"$work/made.log" 2>&1 ||
    { cat "$work/made.log"; echo "FAIL: the session could not be made"; exit 1; }

# A private home for one GUI run: the engine Ardour's dialog would ask for (kept as a clean quit
# keeps it), the first-run wizard done, the VST3 indexed, and the driver as a hook.
make_home() { # home run_dir
    local home=$1 run=$2 config=$1/.config/ardour7
    mkdir -p "$config" "$home/.vst3" "$home/.cache" "$home/.local/share"
    cp -r "$work/made/home/.config/ardour7/export" "$config/"
    touch "$config/.a7"
    cat >"$config/config" <<CONFIG
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-cache-version" value="7002"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="$(date +%s)">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
CONFIG
    # A callback hook's saved state is a Lua chunk (base64) that sets s; s.f, loaded as text,
    # returns the hook's function. Every signal bit is set; the driver keeps the timer's.
    local args="{ out = '$run/driver.log', lib = '$here/ardour-plugin.lua', passes = 'Write,Touch,Latch',"
    args+=" seconds = '15', lanes = '$run', export = '$run/export.wav', preset = '$(preset_id)' }"
    local state="s = {} s['n'] = 'tolvane-gui-test' s['s'] = '' s['a'] = $args"
    state+=" s['f'] = \"return loadfile('$here/ardour-gui-driver.lua')(...)\""
    cat >"$config/ui_scripts" <<SCRIPTS
<?xml version="1.0" encoding="UTF-8"?>
<UIScripts>
  <ActionHooks>
    <LuaCallback lua="Lua 5.3" id="4242" name="tolvane-gui-test" signals="$(printf '1%.0s' {1..128})">$(printf '%s' "$state" | base64 -w0)</LuaCallback>
  </ActionHooks>
</UIScripts>
SCRIPTS
}

preset_id() { sed -n 's/.*<ExportPreset id="\([^"]*\)".*/\1/p' "$work/made/home/.config/ardour7/export/tolvane-test.preset"; }

# Ardour reopens the plug-in windows a session was saved with: <Window name="P-ROUTE-PROCESSOR"
# visible="1"> among the session's UI extras.
open_plugin_window() { # session_file
    python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET
path = sys.argv[1]
tree = ET.parse(path)
root = tree.getroot()
route = next(r for r in root.iter("Route") if r.get("name") == "vocal")
insert = next(p for p in route.findall("Processor") if p.get("name") == "Tolvane")
extra = root.find("Extra")
if extra is None:
    extra = ET.SubElement(root, "Extra")
ui = extra.find("UI")
if ui is None:
    ui = ET.SubElement(extra, "UI")
ET.SubElement(ui, "Window", {"name": f"P-{route.get('id')}-{insert.get('id')}", "visible": "1",
                             "x-off": "0", "y-off": "0", "x-size": "960", "y-size": "640", "custom-ui": "1"})
tree.write(path, encoding="UTF-8", xml_declaration=True)
PY
}

prepare_run() { # run window
    local run=$1 window=$2
    rm -rf "$run"
    mkdir -p "$run"
    cp -a "$work/made/session" "$run/session"
    make_home "$run/home" "$run"
    HOME=$run/home XDG_CACHE_HOME=$run/home/.cache "$here/index-vst3.sh" "$bundle" >"$run/index.log" || return 1
    [[ $window != open ]] || open_plugin_window "$run/session/tolvane.ardour"
}

start_ardour() { # run
    local run=$1
    (
        cd "$run"
        export HOME=$run/home XDG_CONFIG_HOME=$run/home/.config XDG_CACHE_HOME=$run/home/.cache \
            XDG_DATA_HOME=$run/home/.local/share ARDOUR_TRY_AUTOSTART_ENGINE=1
        unset XDG_RUNTIME_DIR
        exec setsid ardour "$run/session/tolvane.ardour" >"$run/ardour.log" 2>&1
    ) &
    ardour_group=$!
}

# Waits for the driver's last line: 0 when it wrote one, 1 when Ardour ended first, 2 on time-out.
wait_for_driver() { # run
    local run=$1 t0=$SECONDS
    until grep -qE '^(DONE|FAIL)' "$run/driver.log" 2>/dev/null; do
        kill -0 "$ardour_group" 2>/dev/null || { ardour_group=; return 1; }
        ((SECONDS - t0 < 150)) || return 2
        sleep 0.5
    done
}

# One GUI run. Ardour 7.3 now and then ends while it starts, before the driver is READY: that
# start is tried once more; an end after it fails the run.
gui_run() { # name window(open|closed)
    local name=$1 window=$2 run=$work/$1 attempt status
    for attempt in 1 2; do
        prepare_run "$run" "$window" || { fail "$name: $(cat "$run/index.log")"; return; }
        start_ardour "$run"
        status=0
        wait_for_driver "$run" || status=$?
        if ((status != 1 || attempt == 2)) || grep -q '^READY' "$run/driver.log" 2>/dev/null; then
            break
        fi
        echo "RUN $name attempt $attempt: Ardour ended while starting; once more"
    done
    case $status in
        1) fail "$name: Ardour ended during the run (after: $(tail -1 "$run/driver.log" 2>/dev/null))"
           tail -20 "$run/ardour.log" ;;
        2) fail "$name: no end after 150 s (after: $(tail -1 "$run/driver.log" 2>/dev/null))" ;;
    esac
    if [[ $window == open && $status == 0 ]]; then
        local shown
        shown=$(xdotool search --name '^vocal: Tolvane' 2>/dev/null | wc -l)
        echo "CHECK $name: the plug-in's window is open: $shown window(s)"
        ((shown > 0)) || fail "$name: the plug-in's window did not open"
    fi
    stop_ardour
    sed "s/^/  $name: /" "$run/driver.log" 2>/dev/null
    grep -q '^DONE' "$run/driver.log" 2>/dev/null || fail "$name: the driver did not finish"
}

peak_db() { sox "$1" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }'; }

gui_run closed closed
# With its window closed the plug-in has no thread of Ardour's to write from: Ardour survives,
# and its lane keeps only the points where each pass began and ended.
echo "CHECK closed: the lanes hold $(cat "$work/closed"/[0-9]-*.csv 2>/dev/null | wc -l) points over the three passes"

gui_run open open

for lane in "$work/open"/[0-9]-*.csv; do
    check "open: the $(basename "$lane" .csv) lane against the ride" \
        python3 "$here/lane-timing.py" "$work/ride.csv" "$lane" --limits 10 0.05
done
# Each run's export from the GUI: whole (as long as the session's 15 s) and under the ceiling; the
# open run's, its recorded lane read back, against the ride.
for name in closed open; do
    exported=$work/$name/export.wav
    [[ -f $exported ]] || { fail "$name: nothing was exported from the GUI"; continue; }
    seconds=$(soxi -D "$exported")
    peak=$(peak_db "$exported")
    echo "CHECK $name: the GUI export is $seconds s long, peak $peak dBFS (ceiling -1)"
    awk -v s="$seconds" 'BEGIN { exit !(s >= 15 - 1e-3) }' || fail "$name: the GUI export is $seconds s long"
    awk -v p="$peak" 'BEGIN { exit !(p + 0 <= -1.0 + 1e-4) }' || fail "$name: the GUI export passes the ceiling: $peak dBFS"
done
[[ ! -f $work/open/export.wav ]] ||
    check "open: Read of the recorded lane, exported from the GUI, against the ride" \
        python3 "$here/../gain-difference.py" "$work/in.wav" "$work/open/export.wav" "$work/render.wav" --limits 0.15 1

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
