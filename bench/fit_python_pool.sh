#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The fit batch side by side with Python: the same 1,000 intensity data files (those of
# fit_bench's BM_Fit_Batch1000, written by fit_batch_files) fitted by `dorvane-lab fit --from
# LIST --threads 2` and by a two-process pool running scipy's least_squares from a fixed start
# (fit_python_pool.py). Each run is timed as a whole process (wall and CPU), the two taken in
# turn REPEAT times so that both see the same load; the medians and their ratio are printed,
# with the Python pool's own time (without the interpreter's start and imports) beside, and how
# many fits of each found the true radii.
#
# Usage: bench/fit_python_pool.sh BUILD_DIR [WORK_DIR] [COUNT=1000]
# Environment: REPEAT (default 3), PROCESSES (default 2: threads of ours, processes of the
# pool), PYTHON (an interpreter with numpy and scipy; by default the first of python3 and
# /usr/bin/python3 that has them). Needs GNU time (/usr/bin/time). Skips, saying why, without
# numpy and scipy.
set -euo pipefail
build=$(realpath "$1")
work=${2:-$(mktemp -d)}
count=${3:-1000}
repeat=${REPEAT:-3}
processes=${PROCESSES:-2}
here=$(dirname "$(realpath "$0")")
lab=$build/lab/dorvane-lab

python=
for candidate in ${PYTHON:-} python3 /usr/bin/python3; do
    if command -v "$candidate" >/dev/null && "$candidate" -c 'import numpy, scipy' 2>/dev/null; then
        python=$candidate
        break
    fi
done
if [[ -z $python ]]; then
    echo "fit_python_pool.sh: skipped: no Python with numpy and scipy (set PYTHON, or install python3-scipy)"
    exit 0
fi

mkdir -p "$work"
"$build/bench/fit_batch_files" "$work" "$count"
cd "$work"

# one timed run each; its wall, user and system seconds appended to ours.times, python.times
ours() {
    /usr/bin/time -f '%e %U %S' -a -o ours.times \
        "$lab" fit --from list.txt --threads "$processes" >ours.csv 2>ours.log
}
pool() {
    /usr/bin/time -f '%e %U %S' -a -o python.times \
        "$python" "$here/fit_python_pool.py" list.txt python.csv "$processes" >>python.log
}
rm -f ours.times python.times python.log
for ((k = 0; k < repeat; ++k)); do
    ours
    pool
done

# the median of a column over the runs
median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ours_wall=$(awk '{ print $1 }' ours.times | median)
ours_cpu=$(awk '{ print $2 + $3 }' ours.times | median)
python_wall=$(awk '{ print $1 }' python.times | median)
python_cpu=$(awk '{ print $2 + $3 }' python.times | median)
pool_wall=$(awk '/^pool/ { print $2 }' python.log | median)

# fits whose radii lie within 0.01 of the truth (0.15, 0.25), from the columns so named
near_truth() {
    awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
             { r1 = $col["radius1"]; r2 = $col["radius2"]
               if (r1 - 0.15 < 0.01 && 0.15 - r1 < 0.01 && r2 - 0.25 < 0.01 && 0.25 - r2 < 0.01) ++n }
             END { print n + 0 }' "$1"
}

echo "== fit batch of $count files, $processes at once, median of $repeat runs ($(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v n="$count" -v w="$ours_wall" -v c="$ours_cpu" -v right="$(near_truth ours.csv)" \
    'BEGIN { printf "dorvane-lab fit:  %7.1f files/s wall (%.2f s), %.2f ms CPU per file; %d of %d fits at the true radii\n", n / w, w, 1000 * c / n, right, n }'
awk -v n="$count" -v w="$python_wall" -v c="$python_cpu" -v p="$pool_wall" -v right="$(near_truth python.csv)" \
    'BEGIN { printf "Python pool:      %7.1f files/s wall (%.2f s; the pool alone %.1f files/s), %.2f ms CPU per file; %d of %d fits at the true radii\n", n / w, w, n / p, 1000 * c / n, right, n }'
awk -v ow="$ours_wall" -v pw="$python_wall" -v oc="$ours_cpu" -v pc="$python_cpu" -v p="$pool_wall" \
    'BEGIN { printf "ratio:            %.2fx in wall time (%.2fx against the pool alone), %.2fx in CPU\n", pw / ow, p / ow, pc / oc }'
