#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's Slurm array, run for real: starts a throwaway one-node Slurm cluster (munged,
# slurmctld and slurmd in the foreground, all their files in a temporary folder), submits the
# README's survey array line with 10 tasks, joins the shards with the README's join line, and
# checks the joined table against a survey of the same list on this machine, byte for byte after
# sorting. Every daemon is stopped by its process id on exit.
#
# Usage: slurm_test.sh DORVANE_LAB README.md
# Exit 77 (skipped) when not root, when the Slurm packages cannot be installed, or on a machine
# that runs systemd unless DORVANE_SLURM_TEST=1 (installing them there enables munge and Slurm
# services on a user's workstation).
set -euo pipefail
lab=$(realpath "$1")
readme=$(realpath "$2")
skip() {
    echo "SKIPPED: $*"
    exit 77
}

[ "$(id -u)" -eq 0 ] || skip "the Slurm test runs as root only (its daemons do)"
if [ -d /run/systemd/system ] && [ "${DORVANE_SLURM_TEST:-}" != 1 ]; then
    skip "this machine runs systemd: installing Slurm would enable its services here;" \
        "DORVANE_SLURM_TEST=1 runs the test anyway"
fi
packages=(slurmctld slurmd slurm-client munge)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${missing[@]}"; } >/dev/null 2>&1 ||
        skip "cannot install ${missing[*]}"
fi

# The README's lines, with 10 tasks instead of 100.
array_line=$(grep -m1 '^sbatch --array=0-99 ' "$readme") || { echo "no sbatch line in $readme"; exit 1; }
join_line=$(grep -m1 '^dorvane-lab survey --join ' "$readme") || { echo "no join line in $readme"; exit 1; }
array_line=${array_line//0-99/0-9}
array_line=${array_line//\/100 /\/10 }
[[ $array_line == *'$SLURM_ARRAY_TASK_ID/10 '* ]] || { echo "cannot set N = 10 in: $array_line"; exit 1; }

work=$(mktemp -d)
chmod 755 "$work" # munged refuses a socket folder others cannot search
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ "${keep_logs:-0}" = 1 ]; then
        tail -n 20 "$work"/*.log >&2 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Two free TCP ports for slurmctld and slurmd, so that two runs do not collide.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        if [ -z "$(ss -Htan "sport = :$port" 2>/dev/null)" ] && [[ " ${ports[*]:-} " != *" $port "* ]]; then
            echo "$port"
            return
        fi
    done
}
ports=()
ports+=("$(free_port)")
ports+=("$(free_port)")

# munge: its own key (mode 400), socket, pid and seed files.
mkdir -m 755 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
    --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munged.seed" \
    --log-file="$work/munged.log" 2>>"$work/munged.log" &
pids+=($!)

mkdir -p "$work/state" "$work/spool"
node=$(slurmd -C | sed -n -E '1s/^NodeName=[^ ]+/NodeName=localhost NodeAddr=127.0.0.1/p')
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=dorvanetest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
MinJobAge=0
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
$node
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -D >>"$work/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -N localhost >>"$work/slurmd.log" 2>&1 &
pids+=($!)

# A list of 40 series: box-shaped eclipses of several periods and depths with seeded noise,
# and one without any eclipse.
data=$work/data
mkdir "$data"
for k in $(seq 0 39); do
    awk -v k="$k" 'BEGIN {
        srand(1000 + k); period = 0.6 + 0.11 * k; depth = (k == 17) ? 0 : 0.05 + 0.01 * (k % 7)
        print "time,flux,err"
        for (i = 0; i < 1500; i++) {
            t = 100 + i * 0.01; phase = (t - 100.05) / period; phase -= int(phase)
            f = 1 - ((phase < 0.03 || phase > 0.97) ? depth : 0) \
                  - ((phase > 0.48 && phase < 0.52) ? depth / 3 : 0)
            noise = (rand() + rand() + rand() - 1.5) * 0.004
            printf "%.5f,%.6f,0.002\n", t, f + noise
        }
    }' >"$data/star$k.csv"
    echo "star$k.csv" >>"$data/files.txt"
done

# The cluster is up when its one node is idle.
for _ in $(seq 1 600); do
    [ "$(sinfo -h -n localhost -o %t 2>/dev/null)" = idle ] && break
    sleep 0.1
done
[ "$(sinfo -h -n localhost -o %t)" = idle ] || {
    keep_logs=1
    echo "the test cluster did not come up"
    exit 1
}

cd "$data"
export PATH=$(dirname "$lab"):$PATH
submit=${array_line/sbatch /sbatch --wait --quiet --output=task_%a.log }
echo "$submit"
start=$SECONDS
eval "$submit" || {
    keep_logs=1
    cat task_*.log >&2 || true
    echo "the array failed"
    exit 1
}
echo "the array took $((SECONDS - start)) s"
eval "$join_line"
dorvane-lab survey --from files.txt --quiet -o single.csv
cut -d, -f1,17- survey.csv | sed -n 1,6p # sed reads to the end: head would leave cut a broken pipe
if ! diff <(sort survey.csv) <(sort single.csv); then
    echo "the joined table differs from the survey on this machine"
    exit 1
fi
[ "$(wc -l <survey.csv)" -eq 41 ] || { echo "expected 40 rows and a header"; exit 1; }
echo "the joined shards equal the single run: $(($(wc -l <survey.csv) - 1)) rows"
