#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Tolvane machine setup (Debian 12, run as root). Idempotent: a second run
# only checks what is there and takes a second or two.
#
#  1. Installs the Debian packages listed in PACKAGES below (apt-get update
#     runs only when something is missing).
#  2. Fetches the JUCE source package from Debian 13 (trixie), pinned to
#     the version in cmake/juce-version.txt, with a private apt configuration: the machine's own
#     apt sources and lists are neither read nor changed.  The source is
#     unpacked (checksums verified, Debian's patches applied) into
#       ${TOLVANE_CACHE:-$HOME/.cache/tolvane}/juce-<version>
#     outside the repository, so CI and later builds reuse it.
#  3. Applies the project's patches in scripts/juce-patches to that tree, once
#     each, in name order; each file says at its top what it mends and why.
#  4. Installs the locked npm packages and copies the page's web fonts into
#     ui/fonts (scripts/fetch-ui-fonts.sh).
#
# Environment:
#   TOLVANE_CACHE  cache folder (default: $HOME/.cache/tolvane). CMake looks
#                  for JUCE at the same default path, or at $JUCE_DIR.
#
# Progress goes to stderr; the last line on stdout is the JUCE path.
set -euo pipefail

# ---------------------------------------------------------------------------
# Debian 12 packages the project needs. Add new ones here.
PACKAGES=(
    # build and test
    cmake g++ make ninja-build ccache pkg-config
    libgtest-dev libgmock-dev googletest libbenchmark-dev python3
    # JUCE build dependencies
    libasound2-dev libcurl4-gnutls-dev libflac-dev libfontconfig1-dev
    libfreetype-dev libgl-dev libgtk-3-dev libjpeg-dev libpng-dev
    libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxinerama-dev
    libxrandr-dev libxcursor-dev zlib1g-dev libjack-jackd2-dev
    # headless GUI runs
    xvfb xauth
    # finding the windows a host opens (the plug-in's in Ardour's GUI)
    xdotool
    # fetching and unpacking the JUCE source package
    dpkg-dev debian-archive-keyring patch
    # loudness measurement (ITU-R BS.1770, EBU R128) for tolvane-render
    libebur128-dev
    # compressed recordings (MP3, AAC, Opus, Vorbis) read by tolvane-render
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    # audio / speech test material
    sox espeak-ng
    # an independent LV2 host under a dummy JACK server, fed and recorded by ecasound
    jalv jackd2 ecasound
    # the LV2 loaded through lilv with the options of each host
    liblilv-dev
    # a real DAW, run headless by its Lua tool, hosting the LV2 and the VST3
    ardour
    # the editor podcasters apply effects in, driven through its scripting module
    audacity
    # a back catalogue spread over machines (tolvane-catalogue), and the ssh
    # logins its test makes on this machine
    parallel rsync openssh-server openssh-client
    # libFuzzer (the fuzz preset builds with clang), and the C++ formatting check
    clang libclang-rt-14-dev clang-format
    # the editor page: npm packages (fonts, test driver, lint; the machine's
    # nodejs brings npm), the logo drawn from SVG, and the browser the page
    # tests drive
    nodejs librsvg2-bin chromium
    # screenshots of the stand-alone window under Xvfb
    ffmpeg
)

JUCE_DEB_VERSION=$(<"$(dirname "$0")/../cmake/juce-version.txt")
JUCE_SUITE=trixie
DEBIAN_MIRROR=http://deb.debian.org/debian
DEBIAN_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

if [[ -z ${HOME:-} ]]; then
    HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
    export HOME
fi
CACHE=${TOLVANE_CACHE:-$HOME/.cache/tolvane}
JUCE_DEST=$CACHE/juce-$JUCE_DEB_VERSION

export DEBIAN_FRONTEND=noninteractive

log() { printf 'setup: %s\n' "$*" >&2; }
die() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }

# ---------------------------------------------------------------------------
# 1. System packages
install_packages() {
    local -A installed=()
    local name status
    # One dpkg-query call for all; unknown packages only produce stderr.
    while IFS=$'\t' read -r name status; do
        # second letter of the abbreviated status is the current state
        [[ ${status:1:1} == i ]] && installed[$name]=1
    done < <(dpkg-query -W -f='${Package}\t${db:Status-Abbrev}\n' \
                 "${PACKAGES[@]}" 2>/dev/null || true)

    local missing=() p
    for p in "${PACKAGES[@]}"; do
        [[ -n ${installed[$p]:-} ]] || missing+=("$p")
    done

    if ((${#missing[@]} == 0)); then
        log "all ${#PACKAGES[@]} Debian packages present"
        return
    fi
    [[ $(id -u) -eq 0 ]] || die "missing packages (${missing[*]}); run as root"

    log "installing: ${missing[*]}"
    local apt_opts=(-o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0)
    apt-get "${apt_opts[@]}" -q update >&2
    apt-get "${apt_opts[@]}" -q install -y --no-install-recommends \
        "${missing[@]}" >&2

    # The catalogue test starts its own ssh server on a loopback port; the
    # system's, which installing the package enables, is not left listening.
    if [[ " ${missing[*]} " == *" openssh-server "* ]] && command -v systemctl >/dev/null; then
        systemctl disable --now ssh.service ssh.socket >&2 2>/dev/null || true
    fi
}

# ---------------------------------------------------------------------------
# 2. JUCE source from trixie, via a private apt directory
juce_complete() {
    [[ -f $1/CMakeLists.txt && -d $1/modules/juce_gui_extra \
        && -d $1/extras/Build/juceaide && -f $1/debian/patches/series ]]
}

fetch_juce() {
    if juce_complete "$JUCE_DEST"; then
        log "JUCE $JUCE_DEB_VERSION already unpacked"
        return
    fi
    [[ -f $DEBIAN_KEYRING ]] || die "$DEBIAN_KEYRING missing (debian-archive-keyring)"

    local apt_dir=$CACHE/apt
    local dl_dir=$CACHE/download
    mkdir -p "$apt_dir/sources.list.d" \
             "$apt_dir/state/lists/partial" \
             "$apt_dir/cache/archives/partial" \
             "$dl_dir"

    cat > "$apt_dir/sources.list.d/tolvane-juce.sources.tmp" <<EOF
Types: deb-src
URIs: $DEBIAN_MIRROR
Suites: $JUCE_SUITE
Components: main
Signed-By: $DEBIAN_KEYRING
EOF
    mv -f "$apt_dir/sources.list.d/tolvane-juce.sources.tmp" \
          "$apt_dir/sources.list.d/tolvane-juce.sources"

    # Private apt: no system sources, own lists/cache/locks.  The cache lives
    # under $HOME (mode 700 for root), which the unprivileged _apt download
    # user cannot enter, so downloads run as root; everything fetched is
    # checked against the signed Release file / .dsc hashes anyway.
    local apt_opts=(
        -o Dir::Etc::SourceList=/dev/null
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::State=$apt_dir/state"
        -o "Dir::Cache=$apt_dir/cache"
        -o APT::Sandbox::User=root
        -o APT::Get::Only-Source=true
    )

    log "updating private trixie source index in $apt_dir"
    apt-get "${apt_opts[@]}" -q update >&2

    log "downloading juce=$JUCE_DEB_VERSION into $dl_dir"
    (cd "$dl_dir" && apt-get "${apt_opts[@]}" -q source --download-only \
        "juce=$JUCE_DEB_VERSION" >&2)

    local dsc=$dl_dir/juce_${JUCE_DEB_VERSION}.dsc
    [[ -f $dsc ]] || die "$dsc not downloaded"

    # Unpack next to the destination and rename into place, so an
    # interrupted run never leaves a half tree at $JUCE_DEST.
    rm -rf "$CACHE"/.juce-unpack.*
    tmp=$(mktemp -d "$CACHE/.juce-unpack.XXXXXX")   # global: used by the trap
    trap 'rm -rf "$tmp"' EXIT
    # dpkg-source warns that it cannot verify the uploader's signature on the
    # .dsc (that needs the debian-keyring package); apt has already checked
    # the .dsc against the signed trixie index, and dpkg-source checks the
    # tarballs against the .dsc.
    log "unpacking $dsc (verifies checksums, applies Debian patches)"
    (cd "$tmp" && dpkg-source -x "$dsc" "$tmp/juce" >&2)
    juce_complete "$tmp/juce" || die "unpacked tree in $tmp/juce looks incomplete"

    if [[ -e $JUCE_DEST ]]; then
        log "replacing incomplete $JUCE_DEST"
        rm -rf "$JUCE_DEST"
    fi
    mv "$tmp/juce" "$JUCE_DEST"
    rm -rf "$tmp"
    trap - EXIT
}

# ---------------------------------------------------------------------------
# 3. The project's own fixes to the framework, each applied once (a marker records it)
apply_juce_patches() {
    local tree=$1 patch_file name
    mkdir -p "$tree/.tolvane-patches"
    for patch_file in "$(dirname "$0")"/juce-patches/*.patch; do
        name=$(basename "$patch_file")
        [[ -f $tree/.tolvane-patches/$name ]] && continue
        log "applying $name to the JUCE source"
        patch -p1 --forward --quiet -d "$tree" < "$patch_file" >&2 || die "$name does not apply"
        touch "$tree/.tolvane-patches/$name"
    done
}

install_packages
mkdir -p "$CACHE"
fetch_juce
apply_juce_patches "$JUCE_DEST"
log "npm packages and web fonts"
"$(dirname "$0")/fetch-ui-fonts.sh"
log "JUCE source: $JUCE_DEST"
printf '%s\n' "$JUCE_DEST"
