#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs a recording through the plug-in in Debian's Ardour 7 (ardour7-lua, "None (Dummy)" backend) as
# an independent host: a new session with one stereo track, the recording at sample 0, the plug-in
# inserted and set through Ardour's own controls, the session range exported to a 32-bit float WAV;
# optionally the session reloaded in a new run and exported again. The caller compares the files
# (ardour-test.sh does, with sox).
#
# Usage: run-ardour.sh [options] INPUT.wav OUTPUT.wav [NAME=VALUE ...]
#   --lv2 BUNDLE.lv2     the LV2 plug-in (by URI, --uri; default Tolvane's)
#   --vst3 BUNDLE.vst3   the VST3 plug-in (by name, --name; default Tolvane)
#   --none               no plug-in (checks the host path alone)
#   --rate HZ            session rate (default the recording's; a recording at another rate is
#                        converted with sox first)
#   --disable            deactivate the plug-in insert (Ardour's own processor bypass)
#   --program NAME       load one of the plug-in's programs as Ardour's preset menu does, before
#                        the values are set
#   --reload             save, load the session again in a new run, print the values again and
#                        export again to OUTPUT-reloaded.wav
#   --keep DIR           keep the work folder (sessions, logs) in DIR
#   --timeout SECONDS    limit for each ardour7-lua run (default 90)
#   --tries N            attempts of a run that crashed (default 4)
#   --buffer N           the dummy backend's period in samples (default Ardour's 1024)
#   --passes LIST        before the export, roll the transport from the start once per automation
#                        state in LIST (e.g. Write,Touch,Latch) of the Ride lane, as a user
#                        recording the ride does; prints PASS lines
#   --listen FROM:SECONDS
#                        before the export, play SECONDS from FROM seconds and stop, as a user
#                        listening before a bounce does
#   --loop FROM:TO       before the export, play the range FROM..TO seconds twice round, the
#                        transport sent back to FROM while it rolls, as a loop does
#   --lane CSV[:STEP]    before the export, write the Ride lane from a CSV of seconds,dB
#                        (tolvane-render --write-ride), every STEP-th point, and play it back
# NAME=VALUE sets the parameter whose ID or label matches NAME (e.g. target=-24, rangeUp=9). LV2
# controls take plain values; Ardour holds VST3 controls normalised to 0..1, so for VST3 give the
# range too, NAME=VALUE@MIN:MAX[:CENTRE] (the framework's skewed range with CENTRE at 0.5); LV2
# ignores the range, so the same list works for both.
# Prints the harness's tagged lines (PLUGIN, SET, PARAM, LATENCY, EXPORT, ...), ends with
# "RESULT ok" and exit status 0, or "RESULT FAIL: ..." and 1; 2 for a usage error.
set -uo pipefail

# Ardour 7.3's AVX-512 buffer mixing (x86_avx512f_mix_buffers_no_gain, on the export thread) writes
# past the end of its buffer now and then, corrupting the heap or the export (fixed in Ardour 8.5).
# On a machine with AVX-512 (and so AVX and FMA), Ardour's override of what it detects keeps it on
# its AVX routines: flush-to-zero, denormals-are-zero, SSE, SSE2, AVX and FMA (0x5f), no AVX-512.
if [[ -z ${ARDOUR_FPU_FLAGS:-} ]] && grep -qw avx512f /proc/cpuinfo; then
    export ARDOUR_FPU_FLAGS=95
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
script=$here/ardour-session.lua
uri=https://kestrowrecords.com/plugins/tolvane
vst3_name=Tolvane
type=none bundle= rate= disable=0 program= reload=0 keep= timeout_s=90 tries=4 buffer= passes= lane= listen= loop=

usage() { sed -n '3,/^set -uo/p' "${BASH_SOURCE[0]}" | sed '$d' | sed 's/^# \{0,1\}//' >&2; exit 2; }
die() { echo "RESULT FAIL: $*"; exit 1; }

params=()
pos=()
while (($#)); do
    case $1 in
        --lv2) type=lv2 bundle=${2:?}; shift ;;
        --vst3) type=vst3 bundle=${2:?}; shift ;;
        --uri) uri=${2:?}; shift ;;
        --name) vst3_name=${2:?}; shift ;;
        --none) type=none ;;
        --rate) rate=${2:?}; shift ;;
        --disable) disable=1 ;;
        --program) program=${2:?}; shift ;;
        --reload) reload=1 ;;
        --keep) keep=${2:?}; shift ;;
        --timeout) timeout_s=${2:?}; shift ;;
        --tries) tries=${2:?}; shift ;;
        --buffer) buffer=${2:?}; shift ;;
        --passes) passes=${2:?}; shift ;;
        --lane) lane=${2:?}; shift ;;
        --listen) listen=${2:?}; shift ;;
        --loop) loop=${2:?}; shift ;;
        -h|--help) usage ;;
        -*) echo "unknown option $1" >&2; usage ;;
        *=*) params+=("param:$1") ;;
        *) pos+=("$1") ;;
    esac
    shift
done
((${#pos[@]} == 2)) || usage
input=$(realpath "${pos[0]}") || die "no input ${pos[0]}"
output=$(realpath -m "${pos[1]}")
[[ -f $input ]] || die "no input $input"
[[ $output == *.wav ]] || die "the output must be a .wav file"
for tool in ardour7-lua sox soxi timeout; do
    command -v "$tool" >/dev/null || die "$tool is missing (Debian packages ardour, sox, coreutils)"
done

work=$(mktemp -d /tmp/tolvane-ardour.XXXXXX)
cleanup() {
    if [[ -n $keep ]]; then
        mkdir -p "$keep" && cp -a "$work/." "$keep/" && echo "KEPT $keep"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A private home: Ardour's configuration, plug-in cache and recent-session list stay in here.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
    XDG_DATA_HOME=$work/home/.local/share
unset XDG_RUNTIME_DIR
mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$work/logs" "$work/out"

# The export format: WAV, 32-bit float, at the session rate, no dither, no normalising, no tags.
preset=8e3c6f62-1b7d-4d0a-a5c4-2e9f0b7d4c21
cat >"$XDG_CONFIG_HOME/ardour7/export/tolvane-test.format" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Tolvane test WAV float" id="5d0f4a0e-7c1b-4a7e-9d61-3f2b8e1c0a11" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
EOF
cat >"$XDG_CONFIG_HOME/ardour7/export/tolvane-test.preset" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset" name="Tolvane test WAV float">
  <ExportFormat id="5d0f4a0e-7c1b-4a7e-9d61-3f2b8e1c0a11"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF

# The recording, at the session rate.
in_rate=$(soxi -r "$input") || die "sox cannot read $input"
rate=${rate:-$in_rate}
recording=$input
if [[ $rate != "$in_rate" ]]; then
    recording=$work/recording-$rate.wav
    sox "$input" -e floating-point -b 32 "$recording" rate -v "$rate" || die "cannot convert $input to $rate Hz"
    echo "CONVERTED $input from $in_rate Hz to $rate Hz"
fi

# The plug-in, copied: a build that rewrites the bundle meanwhile changes nothing here.
plugin=
case $type in
    lv2)
        [[ -f $bundle/manifest.ttl ]] || die "no LV2 bundle at $bundle"
        mkdir -p "$work/lv2" && cp -r "$bundle" "$work/lv2/" || die "cannot copy $bundle"
        export LV2_PATH=$work/lv2
        plugin=$uri
        ;;
    vst3)
        [[ -d $bundle/Contents ]] || die "no VST3 bundle at $bundle"
        "$here/index-vst3.sh" "$bundle" "$timeout_s" || die "the VST3 could not be indexed"
        plugin=$vst3_name
        ;;
esac

# One ardour7-lua run, tried again if Ardour crashed before it reached its goal (a line matching
# the pattern); a FAIL line from the script itself is final.
run_lua() { # name pattern prepare-command args...
    local name=$1 pattern=$2 prepare=$3 attempt log
    shift 3
    for ((attempt = 1; attempt <= tries; attempt++)); do
        log=$work/logs/$name-$attempt.log
        eval "$prepare"
        local t0=$SECONDS status=0
        timeout -k 5 "$timeout_s" ardour7-lua "$script" "$@" >"$log" 2>&1 || status=$?
        if grep -q "$pattern" "$log"; then
            echo "RUN $name attempt=$attempt status=$status seconds=$((SECONDS - t0))"
            cp "$log" "$work/logs/$name.log"
            return 0
        fi
        if grep -q '^FAIL ' "$log"; then
            grep -E '^(FAIL|AVAILABLE) ' "$log"
            return 1
        fi
        echo "RUN $name attempt=$attempt crashed or timed out (status $status) after: $(grep -E '^[A-Z_]+ ' "$log" | tail -1)"
    done
    return 1
}

show() { # log tags...
    local log=$1
    shift
    grep -E "^($(IFS='|'; echo "$*")) " "$log"
}

session=$work/session
common=(dir="$session" name=tolvane preset="$preset" lib="$here/ardour-plugin.lua")
[[ -n $buffer ]] && common+=(buffer="$buffer")
[[ -n $passes ]] && common+=(passes="$passes")
[[ -n $listen ]] && common+=(listen="$listen")
[[ -n $loop ]] && common+=(loop="$loop")
if [[ -n $lane ]]; then
    lane_file=$(realpath "${lane%%:*}") || die "no lane ${lane%%:*}"
    common+=(lane="$lane_file")
    [[ $lane == *:* ]] && common+=(lane_step="${lane##*:}")
fi

started=$SECONDS
run_lua render '^EXPORT .* ok=true' 'rm -rf "$session"' render "${common[@]}" rate="$rate" wav="$recording" \
    frames="$(soxi -s "$recording")" channels="$(soxi -c "$recording")" type="$type" plugin="$plugin" \
    disable="$disable" program="$program" export="$work/out/export.wav" "${params[@]}" ||
    die "the Ardour render did not finish ($work/logs)"
show "$work/logs/render.log" SESSION PLACED REGION ROUTING PLUGIN SET DISABLED PARAM LATENCY SAVED LANE LISTENED LOOPED PASS PASSES RANGE EXPORT
mkdir -p "$(dirname "$output")" && cp "$work/out/export.wav" "$output" || die "cannot write $output"

if ((reload)); then
    # The session as saved, kept aside: each attempt starts from it.
    cp -a "$session" "$work/session-saved"
    reloaded=${output%.wav}-reloaded.wav
    run_lua reload '^EXPORT .* ok=true' 'rm -rf "$session" && cp -a "$work/session-saved" "$session"' \
        reload "${common[@]}" export="$work/out/reloaded.wav" || die "the Ardour reload did not finish"
    show "$work/logs/reload.log" PARAM LATENCY RANGE EXPORT
    cp "$work/out/reloaded.wav" "$reloaded" || die "cannot write $reloaded"
fi

echo "TIME total $((SECONDS - started)) s"
echo "RESULT ok"
