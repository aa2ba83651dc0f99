#!/usr/bin/env bash
# Service memory benchmark: the resident memory (VmRSS) of brisklyn-service on a data folder of
# TASKS scheduled full backups (default 40) of one small database, read from /proc while the
# service runs: with no scheduled task, with the tasks made and waiting for their time, and once
# every task has run once. Two ways to run them: all due at the same second ("together", as many
# runs at once as tasks), and one due every few seconds ("apart", one run after another).
#
#   bench/service_memory.sh [TASKS] [ROWS]
#
# ROWS (default 20000) rows in `orders` (bench_orders_sql, about 8 MB of dump) plus `customers`.
# A peer does not exist for this figure: the service is compared with itself, with no task.
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR
# (server and outputs, default /tmp/brisklyn-service-bench), BRISKLYN_BENCH_SPACING (seconds
# between two due times of "apart", default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-service-bench}
spacing=${BRISKLYN_BENCH_SPACING:-3}
tasks=${1:-40}
rows=${2:-20000}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_start
cmake --build "$build" -j3 --target brisklyn-service >/dev/null
daemon=$build/src/service/brisklyn-service
sql() { mariadb --no-defaults --default-character-set=utf8mb4 --socket="$BENCH_SOCKET" -uroot "$@"; }

echo "generating $rows rows..." >&2
bench_orders_sql "$rows" | sql

pid=
stop_service() {
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=
    fi
}
trap 'stop_service; bash "$root/scripts/test-server.sh" stop "$server"' EXIT

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }
threads() { awk '/^Threads:/ {print $2}' "/proc/$pid/status"; }

# start_service DATA RUNTIME: the service on its own runtime folder, once it holds the role.
start_service() {
    "$daemon" --runtime-folder "$2" --data-folder "$1" 2>>"$dir/service.log" &
    pid=$!
    for _ in $(seq 1 200); do
        grep -q "runs the tasks" "$dir/service.log" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "the service did not take the role" >&2
    cat "$dir/service.log" >&2
    exit 1
}

# measure MODE GAP: TASKS tasks due GAP seconds apart (0: together); prints the service's RSS
# with the tasks waiting and after each has run once, and its threads then.
measure() {
    local mode=$1 gap=$2 data=$dir/data-$1 runtime=$dir/run-$1 out=$dir/out-$1 first i due done
    rm -rf "$data" "$runtime" "$out" "$dir/service.log"
    mkdir -p "$data" "$out"
    mkdir -m 700 "$runtime"
    # Making the tasks takes a while on a busy machine: a due time it passed waits a day.
    first=$(( $(date +%s) + 15 + tasks / 2 ))
    for i in $(seq 1 "$tasks"); do
        due=$(date -d "@$(( first + (i - 1) * gap ))" +%H:%M:%S)
        BRISKLYN_RUNTIME_DIR=$runtime "$bin" make-task --data-folder "$data" --type 0 \
            --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" --database bench \
            --output-folder "$out/$i" --name "task$i" --daily "$due" >/dev/null
    done
    start_service "$data" "$runtime"
    sleep 2
    local waiting bound
    waiting=$(rss_kb)
    bound=$(( first + tasks * gap + 600 ))
    while :; do
        done=$(find "$out" -name '*.sql' | wc -l)
        [ "$done" -ge "$tasks" ] && break
        if [ "$(date +%s)" -gt "$bound" ]; then
            echo "$mode: only $done of $tasks tasks ran (a due time passed before the service started?)" >&2
            exit 1
        fi
        sleep 1
    done
    sleep 3  # the last runs write their run logs and end
    printf '%-9s %6d tasks   waiting %7d KB   after one run each %7d KB   threads %d\n' \
        "$mode" "$tasks" "$waiting" "$(rss_kb)" "$(threads)"
    stop_service
}

# The service with no task at all, for the figure the tasks add to.
rm -rf "$dir/data-none" "$dir/run-none" "$dir/service.log"
mkdir -p "$dir/data-none"
mkdir -m 700 "$dir/run-none"
start_service "$dir/data-none" "$dir/run-none"
sleep 2
printf '%-9s %6d tasks   idle    %7d KB                                     threads %d\n' \
    none 0 "$(rss_kb)" "$(threads)"
stop_service

measure together 0
measure apart "$spacing"
