#!/usr/bin/env bash
# Binary-log benchmark: a workload of row changes on a private MariaDB server, then the same
# time range read over the replication protocol by brisklyn-bench binlog (an incremental
# backup's SQL) and by mariadb-binlog --read-from-remote-server, timed with /usr/bin/time -v.
#
#   bench/binlog.sh [ROW_CHANGES]
#
# ROW_CHANGES (default 100000) row changes in ROW format, in two equal halves: inserts of 100
# rows a statement, updates of 100 rows a statement in transactions of five statements, deletes
# of 100 rows a statement; eight columns of mixed types. Both tools read the first half's range
# and the whole range, so the two sizes show whether memory grows with the range.
# It prints, per tool and range, the best wall time, its CPU time, the peak resident memory and
# the output size, then the ratios ours / mariadb-binlog. "mariadb-binlog -v" also decodes every
# row into commented pseudo-SQL (the value-by-value work ours does) besides its base64 BINLOG
# statements; it is shown for comparison.
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR
# (server and outputs, default /tmp/brisklyn-binlog-bench), BRISKLYN_BENCH_RUNS (runs per
# tool and range, best kept; 3), BRISKLYN_BENCH_BASELINE (another brisklyn-bench executable,
# for instance one built from an older commit: measured in the same run as "baseline").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-binlog-bench}
runs=${BRISKLYN_BENCH_RUNS:-3}
baseline=${BRISKLYN_BENCH_BASELINE:-}
changes=${1:-100000}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_start
sql() { mariadb --no-defaults --socket="$BENCH_SOCKET" -uroot "$@"; }

sql -e "CREATE DATABASE bench; CREATE TABLE bench.w (id INT PRIMARY KEY, a BIGINT, b DOUBLE,
        c DECIMAL(12,2), d VARCHAR(64), e DATETIME(6), f VARBINARY(32), g INT NULL)
        ENGINE=InnoDB"

# One half of the workload on ids from $1: 50% inserts, 30% updates, 20% deletes.
workload() {
    local base=$1 per=$(( changes / 2 / 100 )) i lo
    local inserts=$(( per * 5 / 10 )) updates=$(( per * 3 / 10 )) deletes=$(( per * 2 / 10 ))
    echo "USE bench; SET SESSION binlog_format = 'ROW';"
    for ((i = 0; i < inserts; i++)); do
        lo=$(( base + i * 100 + 1 ))
        echo "INSERT INTO bench.w SELECT seq, seq * 7, seq / 3, seq * 1.25, CONCAT('row ', seq),
              TIMESTAMP'2024-01-01 00:00:00' + INTERVAL seq SECOND, UNHEX(SHA1(seq)),
              IF(seq % 5 = 0, NULL, seq) FROM seq_${lo}_to_$(( lo + 99 ));"
    done
    for ((i = 0; i < updates; i++)); do
        lo=$(( base + i * 100 + 1 ))
        (( i % 5 == 0 )) && echo "BEGIN;"
        echo "UPDATE bench.w SET a = -a, b = b * 1.5, d = CONCAT(d, ' updated'), g = NULL,
              e = e + INTERVAL 1 DAY WHERE id BETWEEN $lo AND $(( lo + 99 ));"
        (( i % 5 == 4 || i == updates - 1 )) && echo "COMMIT;"
    done
    for ((i = 0; i < deletes; i++)); do
        lo=$(( base + i * 200 + 1 ))
        echo "DELETE FROM bench.w WHERE id BETWEEN $lo AND $(( lo + 99 ));"
    done
}

stamp() { sleep 1.2; date '+%Y-%m-%d %H:%M:%S'; }
t0=$(stamp)
workload 0 | sql
t1=$(stamp)
workload 10000000 | sql
t2=$(stamp)
first=$(sql -N -e "SHOW BINARY LOGS" | head -n 1 | cut -f 1)

measure() {  # measure OUT CMD... -> "wall cpu rss_kb bytes" of the best of $runs runs
    local best="" line
    for _ in $(seq 1 "$runs"); do
        # bench_time's exit ends only its own subshell: a failed run ends the script here.
        line=$(bench_time "$@") || exit 1
        if [ -z "$best" ] ||
            awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN {exit !(a < b)}'; then
            best=$line
        fi
    done
    echo "$best"
}

ours() {  # ours BINARY SINCE UNTIL OUT
    measure "$4" "$1" binlog --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" \
        --since "$2" --until "$3" --out "$4"
}
theirs() {  # theirs SINCE UNTIL OUT [OPTION]
    measure "$3" mariadb-binlog --defaults-file="$cnf" --read-from-remote-server --protocol=TCP \
        --host=127.0.0.1 --port="$BENCH_PORT" --user="$BENCH_USER" --to-last-log \
        --start-datetime="$1" --stop-datetime="$2" --result-file="$3" ${4:+"$4"} "$first"
}

tools=(brisklyn-bench)
[ -n "$baseline" ] && tools+=(baseline)
tools+=(mariadb-binlog "mariadb-binlog -v")
printf '%-18s %-6s %9s %9s %12s %10s\n' tool range "wall s" "CPU s" "peak RSS MB" "output MB"
row() {
    read -r wall cpu rss bytes <<<"$3"
    printf '%-18s %-6s %9.2f %9.2f %12.1f %10.1f\n' "$1" "$2" "$wall" "$cpu" \
        "$(echo "$rss / 1024" | bc -l)" "$(echo "$bytes / 1000000" | bc -l)"
}
declare -A result
for range in half whole; do
    until=$t1
    [ "$range" = whole ] && until=$t2
    for tool in "${tools[@]}"; do
        out=$dir/${tool// /}-$range.sql
        case $tool in
            brisklyn-bench) result[$tool-$range]=$(ours "$bin" "$t0" "$until" "$out") ;;
            baseline) result[$tool-$range]=$(ours "$baseline" "$t0" "$until" "$out") ;;
            mariadb-binlog) result[$tool-$range]=$(theirs "$t0" "$until" "$out") ;;
            *) result[$tool-$range]=$(theirs "$t0" "$until" "$out" -v) ;;
        esac
        row "$tool" "$range" "${result[$tool-$range]}"
    done
done
for range in half whole; do
    read -r ow oc orss _ <<<"${result[brisklyn-bench-$range]}"
    for tool in "${tools[@]:1}"; do
        read -r tw tc trss _ <<<"${result[$tool-$range]}"
        printf 'ratio ours/%-18s %-5s: wall %.2f, CPU %.2f, peak RSS %.2f\n' "$tool," "$range" \
            "$(echo "$ow / $tw" | bc -l)" "$(echo "$oc / $tc" | bc -l)" \
            "$(echo "$orss / $trss" | bc -l)"
    done
done
