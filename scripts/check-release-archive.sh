#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Packaging check, after a build of PRESET (default: release): builds the release archive and
# checks by name that it holds what a release must carry (the formats, the programs, the manual,
# the install note, the licence, the third-party notices and the source), that its licence and
# notices are the repository's, and that an install into a scratch folder puts the licence and the notices in
# share/doc/tolvane. Names whatever is missing and exits 1; 0 when all is there.
# Usage: scripts/check-release-archive.sh [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-release}

# The preset's build folder, as CMakePresets.json names it.
build=$(python3 - "$preset" <<'PY'
import json, sys
presets = json.load(open("CMakePresets.json"))["configurePresets"]
binary = next(p["binaryDir"] for p in presets if p["name"] == sys.argv[1])
print(binary.replace("${sourceDir}/", ""))
PY
)
version=$(sed -n 's/^project(Tolvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
top=tolvane-$version-linux-x86_64
archive=$build/$top.tar.gz

rm -f "$archive"
scripts/build.sh "$preset" --target release-archive

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
missing=()

if [[ ! -f $archive ]]; then
    echo "release archive: $archive was not written" >&2
    exit 1
fi

tar -tzf "$archive" >"$scratch/listing"
for entry in LICENSE THIRD_PARTY_NOTICES INSTALL.txt "Tolvane Manual.html" source.tar.gz bin/Tolvane bin/tolvane-render \
    bin/tolvane-catalogue bin/tolvane-catalogue-summary Tolvane.vst3/ Tolvane.lv2/; do
    grep -Fqx -- "$top/$entry" "$scratch/listing" || missing+=("$archive: $top/$entry")
done

tar -xzf "$archive" -C "$scratch" "$top/LICENSE" "$top/THIRD_PARTY_NOTICES" 2>/dev/null || true
for file in LICENSE THIRD_PARTY_NOTICES; do
    if [[ -f $scratch/$top/$file ]] && ! cmp -s "$file" "$scratch/$top/$file"; then
        missing+=("$archive: $top/$file is not the repository's $file")
    fi
done

# DESTDIR moves every destination under the scratch folder, the plug-in folders in $HOME too.
DESTDIR="$scratch/install" cmake --install "$build" --prefix /usr >/dev/null
for file in LICENSE THIRD_PARTY_NOTICES; do
    cmp -s "$file" "$scratch/install/usr/share/doc/tolvane/$file" || missing+=("install: share/doc/tolvane/$file")
done

if ((${#missing[@]})); then
    printf 'missing from the release: %s\n' "${missing[@]}" >&2
    exit 1
fi
echo "release archive $archive and the install carry the licence, the notices and the programs"
