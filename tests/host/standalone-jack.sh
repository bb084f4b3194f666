# SPDX-License-Identifier: AGPL-3.0-or-later
# Sourced by the stand-alone program's end-to-end test and the editor benchmark. Gives the program
# a home of its own, whose settings send its audio (input unmuted) to a dummy JACK server at
# 48 kHz / 512 samples started here, so that its processor runs without a sound card; its helper
# processes can be found by that home afterwards.
# start_standalone_jack WORKDIR SERVER_NAME: sets HOME, XDG_CONFIG_HOME, JACK_DEFAULT_SERVER and
# jackd_pid; returns 1 when the server does not come up (its log is WORKDIR/jackd.log).
# stop_standalone_jack: stops that server, if it runs; safe in an exit trap under set -e.
# SERVER_NAME is one per script, not per run: JACK's registry holds eight servers and frees the
# entry of a server that was killed only when one of the same name starts.
start_standalone_jack() {
    local work=$1 server=$2
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
    export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=$server
    mkdir -p "$XDG_CONFIG_HOME"
    cat >"$XDG_CONFIG_HOME/Tolvane.settings" <<SETTINGS
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="Tolvane" audioInputDeviceName="Tolvane"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>
  </VALUE>
</PROPERTIES>
SETTINGS

    jackd -n "$server" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

stop_standalone_jack() {
    [[ -n ${jackd_pid:-} ]] || return 0
    kill "$jackd_pid" 2>/dev/null || true
    wait "$jackd_pid" 2>/dev/null || true
    jackd_pid=
}
