#!/usr/bin/env bash
# Builds Dorvane with its tests and runs them all: unit, window and end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing "${build_packages[@]}" libgtest-dev libbenchmark-dev xvfb xauth xdotool

jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"
