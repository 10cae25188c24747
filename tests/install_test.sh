#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix and makes the Debian package, checking that the
# programs, their menu entries, AppStream metadata, icons, manual pages and Debian documents land
# where a desktop finds them, both from `cmake --install` and from the unpacked package.
# With --lint, also runs Debian's and freedesktop's checkers on what ships and fails on any error
# or warning.
set -euo pipefail
build=$1
lint=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

files=(bin/dorvane21 bin/Dorvane bin/dorvane-lab
    share/applications/dorvane21.desktop share/applications/Dorvane.desktop
    share/metainfo/org.example.dorvane.dorvane21.metainfo.xml
    share/metainfo/org.example.dorvane.dorvane2.metainfo.xml
    share/icons/hicolor/scalable/apps/dorvane.svg
    share/doc/dorvane/copyright share/doc/dorvane/changelog.gz)
for size in 16 32 48 64 128 256; do
    files+=("share/icons/hicolor/${size}x${size}/apps/dorvane.png")
done
for page in dorvane21 Dorvane dorvane-lab dorvane-lab-period dorvane-lab-fold dorvane-lab-fit \
    dorvane-lab-curve dorvane-lab-plot dorvane-lab-survey; do
    files+=("share/man/man1/$page.1.gz")
done

# Every file in its place under usr, each icon of the size its folder names.
check_tree() {
    local usr=$1 file size
    for file in "${files[@]}"; do
        [ -f "$usr/$file" ] || { echo "missing: $usr/$file"; exit 1; }
    done
    for size in 16 32 48 64 128 256; do
        file -L "$usr/share/icons/hicolor/${size}x${size}/apps/dorvane.png" |
            grep -q "PNG image data, $size x $size," || { echo "icon not $size px"; exit 1; }
    done
    grep -qx 'Exec=dorvane21' "$usr/share/applications/dorvane21.desktop"
    grep -qx 'Icon=dorvane' "$usr/share/applications/Dorvane.desktop"
    # Edition 2's name leads to the page of both editions.
    zcat "$usr/share/man/man1/Dorvane.1.gz" | grep -q '^dorvane21, Dorvane - '
}

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
check_tree "$scratch/usr"

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
grep -q libqt6widgets6 <<<"$depends" || { echo "Qt not among the dependencies"; exit 1; }
dpkg -x "$deb" "$scratch/root"
check_tree "$scratch/root/usr"
"$scratch/root/usr/bin/dorvane-lab" --version | grep -q '^dorvane-lab '
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

[ "$lint" = --lint ] || exit 0
for tool in lintian appstreamcli desktop-file-validate; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
# desktop-file-validate exits 0 on hints (two main categories is one): any output fails here.
report=$(desktop-file-validate "$scratch"/root/usr/share/applications/*.desktop 2>&1) &&
    [ -z "$report" ] || { echo "$report"; exit 1; }
appstreamcli validate --no-net "$scratch"/root/usr/share/metainfo/*.xml
appstreamcli validate-tree --no-net "$scratch/root"
# Informational tags are shown but do not fail. CI runs as root, which lintian frowns upon.
lintian --display-info --fail-on error,warning "$deb" 2> >(grep -v 'with root privileges' >&2)
