#!/usr/bin/env bash
# Installs the build into a scratch prefix and makes the Debian package, checking that both
# programs, their menu entries and the icon land where a desktop finds them.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
for file in bin/dorvane21 bin/Dorvane bin/dorvane-lab share/applications/dorvane21.desktop \
    share/applications/Dorvane.desktop share/icons/hicolor/64x64/apps/dorvane.png; do
    [ -f "$scratch/usr/$file" ] || { echo "not installed: $file"; exit 1; }
done
grep -qx 'Exec=dorvane21' "$scratch/usr/share/applications/dorvane21.desktop"
grep -qx 'Icon=dorvane' "$scratch/usr/share/applications/Dorvane.desktop"

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
grep -q libqt6widgets6 <<<"$depends" || { echo "Qt not among the dependencies"; exit 1; }
contents=$(dpkg-deb -c "$deb")
grep -q './usr/bin/dorvane21' <<<"$contents"
grep -q './usr/bin/dorvane-lab' <<<"$contents"
"$scratch/usr/bin/dorvane-lab" --version | grep -q '^dorvane-lab '
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
