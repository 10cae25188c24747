#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `fit` of a long time series (5 million rows at 30-second cadence by default): processor time,
# wall time and peak resident memory, and the memory per row above a 10-row table's.
#
# Usage: bench/fit_long_series.sh BUILD_DIR [ROWS=5000000] [WORK_DIR]
# Needs GNU time (/usr/bin/time). The table takes about 25 bytes per row on disk.
set -euo pipefail
build=$(realpath "$1")
rows=${2:-5000000}
work=${3:-$(mktemp -d)}
lab=$build/lab/dorvane-lab
mkdir -p "$work"
"$build/bench/long_series" "$rows" >"$work/long.csv"
"$build/bench/long_series" 10 >"$work/short.csv"
run() {
    /usr/bin/time -f '%e %U %S %M' -o "$work/$1.time" "$lab" fit "$work/$1.csv" --period 2.5 \
        --epoch 2458000.1 >"$work/$1.out" 2>"$work/$1.log"
}
run short
run long
read -r _ _ _ short_rss <"$work/short.time"
read -r wall user sys rss <"$work/long.time"
awk -v n="$rows" -v wall="$wall" -v user="$user" -v sys="$sys" -v rss="$rss" -v base="$short_rss" \
    'BEGIN { printf "fit of %d rows: %.2f s CPU (%.2f s wall), peak RSS %.0f MB, %.1f bytes/row above a 10-row table (%.0f MB)\n",
             n, user + sys, wall, rss / 1024, (rss - base) * 1024 / n, base / 1024 }'
grep -E '^  (radius1|radius2|fraction|inclination|shift|scale|points) ' "$work/long.out"
