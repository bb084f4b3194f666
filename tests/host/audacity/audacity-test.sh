#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The built LV2 in Debian's Audacity 3.2, the editor most people who edit spoken audio on Linux
# apply effects in, driven through its scripting module (mod-script-pipe) under a virtual X
# display, against tolvane-render:
#   Audacity lists Tolvane as a valid, enabled effect (it passes the block length as an 8-byte
#   integer, which the plug-in must read)
#   a generated recording imported, Tolvane applied, exported as 32-bit float: identical to
#   tolvane-render's output, sample for sample and as long (Audacity compensates the latency the
#   plug-in reports before its first block), stereo at 48 kHz and mono at 44.1 kHz
# A private HOME and configuration; Audacity is stopped however the test ends. Audacity names its
# pipes by user: one Audacity per user at a time (a lock file keeps runs of this test apart).
# Usage: audacity-test.sh BUNDLE TOLVANE_RENDER
set -euo pipefail

bundle=${1:?usage: audacity-test.sh BUNDLE TOLVANE_RENDER}
render=${2:?usage: audacity-test.sh BUNDLE TOLVANE_RENDER}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in audacity sox soxi flock python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (Debian packages audacity, sox, util-linux, python3)"; exit 1; }
done

exec 9>"/tmp/tolvane-audacity-test.$(id -u).lock"
flock -w 300 9 || { echo "FAIL: another Audacity test holds the lock"; exit 1; }

work=$(mktemp -d /tmp/tolvane-audacity-test.XXXXXX)
# Audacity runs in a session of its own with its X server: stopping it stops the whole group, so
# that no Audacity is left to take the next start's place (it allows one instance).
audacity_group=
stop_audacity() {
    [[ -n $audacity_group ]] || return 0
    kill -TERM -- "-$audacity_group" 2>/dev/null || true
    for _ in $(seq 50); do pgrep -g "$audacity_group" >/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$audacity_group" 2>/dev/null || true
    wait "$audacity_group" 2>/dev/null || true
    audacity_group=
}
trap 'stop_audacity; rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    XDG_CACHE_HOME=$work/home/.cache
unset XDG_RUNTIME_DIR
config=$XDG_CONFIG_HOME/audacity
mkdir -p "$config" "$HOME/.lv2" "$work/temp"
cp -r "$bundle" "$HOME/.lv2/"

# The scripting module enabled as Audacity's Modules page would (its path and file time), 32-bit
# float WAV for the export, and the project's temporary files in here.
module=/usr/lib/audacity/modules/mod-script-pipe.so
[[ -f $module ]] || { echo "FAIL: no $module"; exit 1; }
cat >"$config/audacity.cfg" <<CFG
PrefsVersion=1.1.1r1
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
[Directories]
TempDir=$work/temp
[FileFormats]
ExportFormat_SF1=65536
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
CFG

start_audacity() { # log
    setsid xvfb-run -a audacity >"$1" 2>&1 9>&- &
    audacity_group=$!
}

# The first start finds and checks the plug-ins; its pipe may be gone by the time a client
# connects, so the work is done in a second start.
start_audacity "$work/first.log"
for _ in $(seq 300); do
    grep -qs 'Symbol=Tolvane' "$config/pluginregistry.cfg" && break
    sleep 0.1
done
sleep 2
stop_audacity
registry=$(grep -A12 'Symbol=Tolvane' "$config/pluginregistry.cfg" || true)
echo "CHECK Audacity's registry: $(echo "$registry" | grep -E '^(Valid|Enabled)=' | tr '\n' ' ')"
grep -q '^Valid=1' <<<"$registry" && grep -q '^Enabled=1' <<<"$registry" ||
    { fail "Audacity does not list Tolvane as a valid, enabled effect"; exit 1; }

start_audacity "$work/second.log"

# One recording through Audacity's Tolvane and through tolvane-render: the same samples.
compare() { # name rate channels
    local name=$1 rate=$2 channels=$3 d
    "$here/../../../scripts/make-demo-vocal.sh" "$work/speech.wav" >/dev/null
    sox "$work/speech.wav" -e floating-point -b 32 -c "$channels" -r "$rate" "$work/$name.wav" trim 0 8
    "$here/audacity-pipe.py" --timeout 120 "Import2: Filename=$work/$name.wav" "SelectAll:" "Tolvane:" \
        "Export2: Filename=$work/$name-audacity.wav NumChannels=$channels" "SelectAll:" "RemoveTracks:" \
        >"$work/$name-pipe.log" || { cat "$work/$name-pipe.log"; fail "$name: Audacity did not apply Tolvane"; return; }
    "$render" --quiet "$work/$name.wav" "$work/$name-render.wav" || { fail "$name: tolvane-render"; return; }
    d=$(sox -V1 -m -v 1 "$work/$name-audacity.wav" -v -1 "$work/$name-render.wav" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
    echo "CHECK $name: Audacity's output against tolvane-render's: difference peak $d dB (must be -inf)"
    [[ $(soxi -s "$work/$name-audacity.wav") == "$(soxi -s "$work/$name-render.wav")" && $d == -inf ]] ||
        fail "$name differs ($d dB, $(soxi -s "$work/$name-audacity.wav") against $(soxi -s "$work/$name-render.wav") samples)"
}

compare stereo-48k 48000 2
compare mono-44k 44100 1

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
