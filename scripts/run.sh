#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Dorvane and starts it (edition 2.1; `bash scripts/run.sh Dorvane` starts edition 2).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing "${build_packages[@]}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVANE_TESTS=OFF -DDORVANE_BENCH=OFF
cmake --build build/release --target dorvane21 Dorvane dorvane-lab
exec "build/release/${1:-dorvane21}"
