#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Dorvane with its tests and runs them all: unit, window and end-to-end tests, once in a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer, checks the plain
# build with the default generator, then runs each fuzz target for 60 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing "${build_packages[@]}" libgtest-dev libbenchmark-dev xvfb xauth xdotool xsel \
    clang libclang-rt-14-dev llvm-14 locales lintian desktop-file-utils appstream
# The Slurm test's throwaway cluster. Not where systemd runs unless asked: there the packages
# would enable munge and Slurm services on a user's workstation (the test then skips itself).
if [ ! -d /run/systemd/system ] || [ "${DORVANE_SLURM_TEST:-}" = 1 ]; then
    install_missing slurmctld slurmd slurm-client munge
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
jobs=$(nproc)

# A decimal-comma locale of our own, so the number texts are tested under one.
mkdir -p build/locale
localedef -i de_DE -c -f UTF-8 build/locale/de_DE.UTF-8 || true
export LOCPATH=$PWD/build/locale

for preset in dev asan; do
    echo "== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done

# The plain commands a user types (cmake -S . -B build && cmake --build build) use Make, which
# does not make output folders as Ninja does: configure that way and build the rules where the
# generators differ (icons, manual pages); the programs' own rules are the dev build's.
echo "== default generator"
env -u CMAKE_GENERATOR cmake -S . -B build/make -DDORVANE_TESTS=OFF -DDORVANE_BENCH=OFF >/dev/null
cmake --build build/make -j "$jobs" --target dorvane_desktop_files dorvane_man

echo "== fuzzing, 60 s per target"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
for target in parse file model table; do
    mkdir -p "$work/$target"
    cp tests/fuzz/corpus/"$target"/* "$work/$target/"
    # No LOCPATH: the fuzzers need no locale, and glibc keeps the path it builds from it, a
    # leak that clang's sanitizers can only suppress when llvm-14's symbolizer names it.
    env -u LOCPATH build/fuzz/tests/fuzz/"${target}_fuzz" -max_total_time=60 -print_final_stats=1 \
        -artifact_prefix="$work/$target-" "$work/$target" >"$work/$target.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
    target=(parse file model table)
    if wait "${pids[$i]}"; then
        runs=$(grep -o 'number_of_executed_units: [0-9]*' "$work/${target[$i]}.log" | cut -d' ' -f2)
        echo "${target[$i]}_fuzz: $runs runs, no finding"
    else
        echo "${target[$i]}_fuzz FAILED:"
        tail -n 40 "$work/${target[$i]}.log"
        failed=1
    fi
done
exit "$failed"
