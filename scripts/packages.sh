# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages named as arguments that are not installed yet.
# Sourced by the build and test scripts; needs root (or sudo) only when something is missing.
install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the programs needs.
# file and dpkg-dev let cpack make the Debian package; scdoc writes the manual pages and
# librsvg2-bin draws the menu icons. The rest is for dorvane-lab: command line, CSV and FITS
# reading (pkgconf finds CFITSIO; zlib unpacks gzipped tables), fitting (Ceres; Eigen, which
# it needs, is also used directly for small solves), and figures (Qt Charts needs the OpenGL
# module's files).
build_packages=(g++ cmake ninja-build qt6-base-dev libgl-dev qt6-qpa-plugins fonts-dejavu-core
    file dpkg-dev scdoc librsvg2-bin libcli11-dev libcsv-dev libcfitsio-dev libceres-dev
    libeigen3-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev pkgconf zlib1g-dev)
