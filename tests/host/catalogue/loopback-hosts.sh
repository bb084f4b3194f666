# SPDX-License-Identifier: AGPL-3.0-or-later
# shellcheck shell=bash
# Two machines for tolvane-catalogue on this one: Debian's OpenSSH server on a free loopback port,
# with a host key and a login key made for the run, and two logins (users made for the run, each
# with a home of its own in the run's folder, so no folder is shared) that have tolvane-render on
# their PATH. Sourced; needs root (it adds and removes the users).
#   start_loopback_hosts DIR RENDER   writes DIR/sshlogins, one GNU parallel login per line
#   stop_loopback_hosts               stops the server and removes the users
#   loopback_render_of LOGIN_LETTER   the tolvane-render a login runs (a or b)

loopback_users=(tolvane-catalogue-a tolvane-catalogue-b)
loopback_dir=
loopback_sshd=

start_loopback_hosts() { # dir render
    loopback_dir=$1
    local render=$2 port user home letter
    for tool in /usr/sbin/sshd ssh rsync parallel useradd; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (Debian packages openssh-server, rsync, parallel)"; return 1; }
    done
    [[ $(id -u) == 0 ]] || { echo "FAIL: making the logins needs root"; return 1; }

    mkdir -p "$loopback_dir" /run/sshd
    ssh-keygen -q -t ed25519 -N '' -f "$loopback_dir/host-key"
    ssh-keygen -q -t ed25519 -N '' -f "$loopback_dir/login-key"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

    : >"$loopback_dir/sshlogins"
    for user in "${loopback_users[@]}"; do
        letter=${user##*-}
        home=$loopback_dir/home-$letter
        mkdir -p "$home/.ssh" "$home/bin"
        id "$user" >/dev/null 2>&1 && userdel "$user" 2>/dev/null
        # A password that matches nothing, not a locked account, which sshd would refuse.
        useradd --system --home-dir "$home" --no-create-home --shell /bin/sh --password '*' "$user"
        cp "$render" "$home/bin/tolvane-render"
        cp "$loopback_dir/login-key.pub" "$home/.ssh/authorized_keys"
        echo "PATH=$home/bin:/usr/local/bin:/usr/bin:/bin" >"$home/.ssh/environment"
        chown -R "$user" "$home"
        echo "ssh -i $loopback_dir/login-key -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -p $port $user@127.0.0.1" \
            >>"$loopback_dir/sshlogins"
    done
    # The run's folder must be passable for the logins' homes inside it.
    chmod 755 "$loopback_dir"

    cat >"$loopback_dir/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $loopback_dir/host-key
PidFile $loopback_dir/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
PermitUserEnvironment yes
UsePAM no
StrictModes no
AllowUsers ${loopback_users[*]}
CONFIG
    /usr/sbin/sshd -f "$loopback_dir/sshd_config" -E "$loopback_dir/sshd.log" || { echo "FAIL: sshd did not start"; return 1; }
    for _ in $(seq 50); do [[ -s $loopback_dir/sshd.pid ]] && break; sleep 0.1; done
    loopback_sshd=$(cat "$loopback_dir/sshd.pid")
}

loopback_render_of() { # letter
    echo "$loopback_dir/home-$1/bin/tolvane-render"
}

stop_loopback_hosts() {
    [[ -n $loopback_sshd ]] && kill "$loopback_sshd" 2>/dev/null
    loopback_sshd=
    for user in "${loopback_users[@]}"; do
        # No process left is no failure: under set -e it would end the caller's clean-up there.
        pkill -u "$user" 2>/dev/null || true
        id "$user" >/dev/null 2>&1 && userdel "$user" 2>/dev/null
    done
    return 0
}
