#!/usr/bin/env bash
# run-task through a running brisklyn-service: how long the command takes, and how much of it
# comes after its run's last record.
#
#   bash bench/service_run.sh [TASKS]
#
# Starts a private MariaDB server and brisklyn-service on a data folder of TASKS tasks (default
# 1; make-task through the service), each a full backup of a database of one small table, and
# runs the last BRISKLYN_BENCH_RUNS (9) times with run-task, each build in turn (ours, and
# BRISKLYN_BENCH_BASELINE's brisklyn-bench and brisklyn-service beside it, when set). Prints per
# build the median and best wall time of the command and the median time from the arrival of
# the run's last record ("Finished.", as run-task prints it) to the command's end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-service-run-bench}
rounds=${BRISKLYN_BENCH_RUNS:-9}
baseline=${BRISKLYN_BENCH_BASELINE:-}
tasks=${1:-1}

. "$root/bench/common.sh"
rm -rf "$dir"
bench_start
cmake --build "$build" -j3 --target brisklyn-service >/dev/null
export BRISKLYN_DATA_PASSWORD=bench-data-folder
src -e "CREATE DATABASE bench; CREATE TABLE bench.t (id INT PRIMARY KEY, v VARCHAR(20));
        INSERT INTO bench.t VALUES (1, 'a'), (2, 'b')"

declare -A exe=([ours]=$bin)
[ -n "$baseline" ] && exe[baseline]=$baseline
results=$dir/results.txt
: >"$results"
now() { date +%s.%N; }
make_task() {
    "${exe[$1]}" make-task --data-folder "$data" --type 0 --host 127.0.0.1 --port "$BENCH_PORT" \
        --user "$BENCH_USER" --database bench --output-folder "$dir/out-$1" --backup-type full
}

for b in "${!exe[@]}"; do
    data=$dir/data-$b
    runtime=$dir/run-$b
    mkdir -p "$runtime"
    chmod 700 "$runtime"
    export BRISKLYN_RUNTIME_DIR=$runtime
    "$(dirname "${exe[$b]}")/../src/service/brisklyn-service" --runtime-folder "$runtime" \
        --data-folder "$data" 2>"$dir/service-$b.log" &
    service=$!
    for _ in $(seq 1 100); do [ -S "$runtime/"*PIPEIN* ] 2>/dev/null && break; sleep 0.1; done
    sleep 1
    for ((t = 1; t < tasks; t++)); do
        make_task "$b" >/dev/null
    done
    id=$(make_task "$b")
    for ((r = 0; r < rounds; r++)); do
        t0=$(now)
        last=""
        while IFS= read -r line; do
            case "$line" in *"  Finished.") last=$(now) ;; esac
        done < <("${exe[$b]}" run-task --data-folder "$data" --id "$id")
        t1=$(now)
        echo "$b $(echo "$t1 - $t0" | bc) $(echo "$t1 - ${last:-$t1}" | bc)" >>"$results"
    done
    kill "$service"
    wait "$service" || true
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '%-9s %12s %9s %22s\n' build "wall median" best "after the last record"
for b in "${!exe[@]}"; do
    sel() { awk -v b="$b" -v c="$1" '$1 == b {print $c}' "$results"; }
    printf '%-9s %10.3f s %7.3f s %20.3f s\n' "$b" "$(sel 2 | median)" "$(sel 2 | sort -n | head -1)" \
        "$(sel 3 | median)"
done
