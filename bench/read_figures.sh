#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process figures of reading a time series:
#  - peak resident memory of `dorvane-lab fold` on a 5-million-row table, per row above a
#    10-row table's (goal: at most 64 bytes a row);
#  - reading a 10^6-row table (time, flux, err) against numpy's loadtxt on the same file, blank
#    separated and as a CSV with a header: medians of 7 runs of CPU time and of wall time, for
#    our reading on one thread and with a second one (goal: at least 3x faster), and the CPU
#    time of each of the two threads (the larger is a least wall time: two threads running at
#    once each run slower, as they share caches and memory). Skipped when
#    no python3 has numpy (Debian: apt-get install python3-numpy; it is not needed to build or
#    test). On a shared machine, wall times count other work too: run it when the machine is
#    otherwise idle, or read the CPU times.
# Usage: bench/read_figures.sh BUILD_DIR   (needs dorvane-lab and bench/read_bench built)
set -euo pipefail
build=${1:?usage: read_figures.sh BUILD_DIR}
lab="$build/lab/dorvane-lab"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

table() { # rows file [separator [header]]
    awk -v n="$1" -v sep="${3:-,}" -v head="${4-time,flux,err}" 'BEGIN {
        if (head != "") print head; srand(1);
        for (i = 0; i < n; ++i) { t = 2458000 + i * 0.0007;
            f = (cos(6.283185307 * t / 1.7) > 0.98 ? 0.7 : 1.0) + 0.001 * (rand() - 0.5);
            printf "%.6f%s%.7f%s%.5f\n", t, sep, f, sep, 0.001 + 0.0001 * rand() } }' >"$2"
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
rm -f "$work/big.csv"

python=
for p in python3 /usr/bin/python3; do
    if command -v "$p" >/dev/null && "$p" -c 'import numpy' 2>/dev/null; then
        python=$p
        break
    fi
done
if [ -z "$python" ]; then
    echo "numpy comparison skipped: no python3 with numpy"
    exit 0
fi
numpy_version=$("$python" -c 'import numpy; print(numpy.__version__)')
table 1000000 "$work/blanks.txt" ' ' ''
# How much of two CPUs this process gets now: two equal busy loops at once, wall against CPU.
spin() { awk 'BEGIN { for (i = 0; i < 2e7; ++i) x += i }'; }
two_cpus=$( { /usr/bin/time -f '%e %U' bash -c "$(declare -f spin); spin & spin; wait"; } 2>&1 |
    tail -1)
read -r spin_wall spin_cpu <<<"$two_cpus"
echo "two busy loops at once: $spin_cpu s of CPU in $spin_wall s ($(awk -v c="$spin_cpu" \
    -v w="$spin_wall" 'BEGIN { printf "%.1f", c / w }') CPUs free to this process)"
table 1000000 "$work/header.csv" ','
echo "reading 10^6 rows (time, flux, err), medians of 7 runs, on $(nproc) CPUs," \
    "load average $(cut -d' ' -f1 /proc/loadavg):"
for file in blanks.txt header.csv; do
    numpy=$("$python" - "$work/$file" <<'PY'
import statistics, sys, time, numpy as np
path = sys.argv[1]
csv = path.endswith('.csv')
cpu, wall = [], []
for _ in range(7):
    c, w = time.process_time(), time.perf_counter()
    a = np.loadtxt(path, delimiter=',', skiprows=1) if csv else np.loadtxt(path)
    cpu.append(time.process_time() - c)
    wall.append(time.perf_counter() - w)
    assert a.shape == (1000000, 3)
print(f"{1000 * statistics.median(cpu):.1f} {1000 * statistics.median(wall):.1f}")
PY
)
    read -r numpy_cpu numpy_wall <<<"$numpy"
    echo "  $file: numpy $numpy_version loadtxt: CPU $numpy_cpu ms, wall $numpy_wall ms"
    DORVANE_READ_FILE="$work/$file" "$build/bench/read_bench" --benchmark_filter='read_file' \
        --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null | grep '_median' |
        awk -F, -v nc="$numpy_cpu" -v nw="$numpy_wall" -v FILE="$file" '{
            split($1, name, "/"); threads = name[2] == "threads:1" ? "one thread" : "two threads";
            printf "  %s: ours, %s: CPU %.1f ms (%.1fx faster), wall %.1f ms (%.1fx faster)\n",
                FILE, threads, $4, nc / $4, $3, nw / $3;
            if (threads == "two threads") {
                busier = $11 > $13 ? $11 : $13;
                printf "    CPU per thread %.1f and %.1f ms: on two idle CPUs no less than" \
                    " %.1f ms of wall time (%.1fx numpy'"'"'s CPU time at most)\n", $11, $13, busier,
                    nc / busier } }'
done
