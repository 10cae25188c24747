#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process figures of reading a time series:
#  - peak resident memory of `dorvane-lab fold` on a 5-million-row table, per row above a
#    10-row table's (goal: at most 64 bytes a row);
#  - reading a 10^6-row table against numpy's loadtxt on the same file, CPU seconds (goal: at
#    least 3x faster); skipped when python3 has no numpy.
# Usage: bench/read_figures.sh BUILD_DIR   (needs dorvane-lab and bench/read_bench built)
set -euo pipefail
build=${1:?usage: read_figures.sh BUILD_DIR}
lab="$build/lab/dorvane-lab"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

table() { # rows file
    awk -v n="$1" 'BEGIN { print "time,flux,err"; srand(1);
        for (i = 0; i < n; ++i) { t = 2458000 + i * 0.0007;
            f = (cos(6.283185307 * t / 1.7) > 0.98 ? 0.7 : 1.0) + 0.001 * (rand() - 0.5);
            printf "%.6f,%.6f,0.001\n", t, f } }' >"$2"
}
peak_kb() { # command...
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}
table 10 "$work/small.csv"
table 5000000 "$work/big.csv"
small=$(peak_kb "$lab" fold "$work/small.csv" --period 1.7 --epoch 2458000 -o "$work/s.txt")
big=$(peak_kb "$lab" fold "$work/big.csv" --period 1.7 --epoch 2458000 -o "$work/b.txt")
echo "fold peak RSS: 10 rows $small KB, 5e6 rows $big KB:" \
    "$(((big - small) * 1024 / 5000000)) bytes per row above the small table's"

if python3 -c 'import numpy' 2>/dev/null; then
    table 1000000 "$work/m.csv"
    python3 - "$work/m.csv" <<'PY'
import sys, time, numpy as np
best = min((lambda t: (np.loadtxt(sys.argv[1], delimiter=',', skiprows=1),
                       time.process_time() - t)[1])(time.process_time()) for _ in range(3))
print(f"numpy loadtxt, 10^6 rows: {best:.3f} s CPU (best of 3)")
PY
    "$build/bench/read_bench" --benchmark_filter='read_table/0' --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'read_table.*(mean|median)'
fi
