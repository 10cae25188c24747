#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The survey on a synthetic population (bench/survey_population.cpp): throughput (processor
# time per series, wall rate), the split between reading, searching and fitting, accuracy
# against the truth, and peak memory of the whole run against a 20-series run.
#
# Usage: bench/survey_bench.sh BUILD_DIR [COUNT=2000] [WORK_DIR]
# The first half of the population is satellite-like, the second ground-like; each half is one
# survey run, and the figures for the whole are their sums.
# DIAGNOSE=1 also sorts the misses by cause (survey_population diagnose: every series fitted
# again, with fits from the truth; slow). Needs GNU time (/usr/bin/time). The series take about 200 MB per 1,000 satellite-like ones.
set -euo pipefail
build=$(realpath "$1")
count=${2:-2000}
work=${3:-$(mktemp -d)}
lab=$build/lab/dorvane-lab
population=$build/bench/survey_population
mkdir -p "$work"
"$population" make "$work" "$count"
cd "$work"
options=(--min 0.5 --max 10 --threads "$(nproc)" --force)

# name, list: one survey, its figures in name.time (wall, user, sys, peak RSS) and name.log
measure() {
    /usr/bin/time -f '%e %U %S %M' -o "$1.time" "$lab" survey --from "$2" "${options[@]}" \
        -o "$1.csv" 2>"$1.log" || true
}
report() {
    local name=$1 n=$2 wall user sys rss
    read -r wall user sys rss <"$name.time"
    awk -v name="$name" -v n="$n" -v wall="$wall" -v user="$user" -v sys="$sys" -v rss="$rss" \
        'BEGIN { printf "%-10s %6d series: %7.3f s CPU per series, %6.1f series/s wall (%.0f s), peak RSS %.1f MB\n",
                 name, n, (user + sys) / n, n / wall, wall, rss / 1024 }'
    grep -h 'survey:' "$name.log" | sed 's/^/           /'
}

# The population as two runs, satellite-like and ground-like, so that each kind's cost shows;
# then a 20-series run of both kinds for the memory comparison.
half=$((count / 2))
head -n "$half" files.txt >satellite.txt
tail -n +"$((half + 1))" files.txt >ground.txt
{ head -n 10 satellite.txt; head -n 10 ground.txt; } >small.txt

measure satellite satellite.txt
measure ground ground.txt
measure small small.txt
{ cat satellite.csv; tail -n +2 ground.csv; } >all.csv

echo "== throughput ($(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg))"
report satellite "$half"
report ground "$((count - half))"
report small 20
cat satellite.time ground.time | awk -v n="$count" '
    { wall += $1; cpu += $2 + $3; if ($4 > rss) rss = $4 }
    END { printf "%-10s %6d series: %7.3f s CPU per series, %6.1f series/s wall (%.0f s), peak RSS %.1f MB\n",
          "all", n, cpu / n, n / wall, wall, rss / 1024 }'
echo
echo "== accuracy"
"$population" score truth.csv all.csv
if [[ ${DIAGNOSE:-0} == 1 ]]; then
    echo
    echo "== misses by cause"
    "$population" diagnose "$work" | sed -n '/^class /,$p'
fi
echo "work folder: $work"
