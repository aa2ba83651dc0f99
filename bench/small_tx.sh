#!/usr/bin/env bash
# Fragments of many small transactions: two private MariaDB servers (source and destination,
# binary log on), an application's tables on the source (as bench/restore.sh has them: 10,000
# customers, orders, an event log), caught by an incremental backup task while TRANSACTIONS
# transactions run in ROW format, each an INSERT into orders, an UPDATE of one customer and an
# INSERT into the event log. Into the full backup's state (restored untimed), in turn for
# BRISKLYN_BENCH_RUNS (3) rounds:
#
#   fragment   our restore task of the fragment (behind the full backup's header only, so that
#              the chain is whole and nothing else runs);
#   baseline   BRISKLYN_BENCH_BASELINE's restore task of the same fragment (written by this
#              build), where it is set;
#   binlog     the mariadb client replaying mariadb-binlog's output of the same range.
#
# The destination runs with innodb_flush_log_at_trx_commit=FLUSH (default 2, as replicas and
# restore targets often do, where a round trip costs more than the commit's flush; 1 flushes the
# log at every commit, as bench/restore.sh's servers do). Besides the times it prints how many
# statements the destination received per transaction (its Questions status), the figure that
# shows a round trip per row statement coming back. After each run the destination's tables are
# compared with the source's (CHECKSUM TABLE): a difference ends the script.
#
#   bench/small_tx.sh [TRANSACTIONS]      (default 5000)
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR
# (servers and outputs, default /tmp/brisklyn-small-tx-bench), BRISKLYN_BENCH_RUNS (3),
# BRISKLYN_BENCH_FLUSH (2), BRISKLYN_BENCH_BASELINE (another brisklyn-bench executable).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-small-tx-bench}
runs=${BRISKLYN_BENCH_RUNS:-3}
flush=${BRISKLYN_BENCH_FLUSH:-2}
baseline=${BRISKLYN_BENCH_BASELINE:-}
transactions=${1:-5000}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rm -rf "$dir"
bench_start_two
dst -e "SET GLOBAL innodb_flush_log_at_trx_commit = $flush"
make_task() { "$bin" make-task --data-folder "$data" "$@"; }

bench_app_sql | src

inc_id=$(make_task --type 0 --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" \
    --database app --output-folder "$dir/chain" --backup-type incremental)
"$bin" run-task --data-folder "$data" --id "$inc_id" >/dev/null
bench_app_fragment "$transactions" "$inc_id" "$dir/chain"
# The fragment behind its full backup's header, one statement that does nothing and its last
# line (the mark of a complete file): the chain is whole, and the state of the full backup is
# restored untimed before each run.
header_dir=$dir/header
mkdir -p "$header_dir"
{ awk '!/^--/ && NF {exit} {print}' "$full_file"; echo 'DO 0;'; tail -n 1 "$full_file"; } \
    >"$header_dir/$(basename "$full_file")"
cp "$fragment_file" "$header_dir/"
fragment_id=$(make_task --type 3 --dest-host 127.0.0.1 --dest-port "$BENCH2_PORT" \
    --dest-user "$BENCH2_USER" --source-file "$header_dir/$(basename "$full_file")" \
    --source-file "$header_dir/$(basename "$fragment_file")")
mariadb-binlog --start-position="$start_pos" --stop-position="$end_pos" \
    --result-file="$dir/binlog.sql" "$server/binlog/$start_file"
sync

checksums() { $1 -N -e "CHECKSUM TABLE app.customers, app.orders, app.events"; }
questions() { dst -N -e "SHOW GLOBAL STATUS LIKE 'Questions'" | cut -f 2; }
run_tool() {  # run_tool NAME -> "wall cpu rss bytes statements"
    local exe=$bin line before
    dst -e "DROP DATABASE IF EXISTS app"
    dst <"$full_file"
    before=$(questions)
    case $1 in
        fragment | baseline)
            [ "$1" = baseline ] && exe=$baseline
            # shellcheck disable=SC2046
            line=$(bench_time "$dir/none" "$exe" run-task --data-folder "$data" \
                --id "$fragment_id") ;;
        binlog)
            line=$(bench_time "$dir/none" bash -c 'mariadb --defaults-file="$1" "${@:3}" <"$2"' _ \
                "$dir/client2.cnf" "$dir/binlog.sql" "${dest_tcp[@]}") ;;
    esac
    echo "$line $(( $(questions) - before - 1 ))"
    if [ "$(checksums src)" != "$(checksums dst)" ]; then
        echo "$1: the destination differs from the source" >&2
        exit 1
    fi
}

tools=(fragment)
[ -n "$baseline" ] && tools+=(baseline)
tools+=(binlog)
declare -A all
for _ in $(seq 1 "$runs"); do
    for tool in "${tools[@]}"; do
        line=$(run_tool "$tool") || exit 1
        echo "  $tool: $line" >&2
        all[$tool]+="$line"$'\n'
    done
done

printf '%s transactions, innodb_flush_log_at_trx_commit=%s on the destination; %s KB fragment, %s KB binlog SQL\n' \
    "$transactions" "$flush" "$(( $(stat -c %s "$fragment_file") / 1000 ))" \
    "$(( $(stat -c %s "$dir/binlog.sql") / 1000 ))"
printf '%-10s %9s %9s %9s %12s %14s\n' tool "best s" "median s" "CPU s" "peak RSS MB" \
    "statements/tx"
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A med
for tool in "${tools[@]}"; do
    best=$(printf '%s' "${all[$tool]}" | sort -n -k1,1 | head -n 1)
    med[$tool]=$(printf '%s' "${all[$tool]}" | cut -d ' ' -f 1 | median)
    read -r wall cpu rss _ statements <<<"$best"
    printf '%-10s %9.2f %9.2f %9.2f %12.1f %14.1f\n' "$tool" "$wall" "${med[$tool]}" "$cpu" \
        "$(echo "$rss" | awk '{print $1 / 1024}')" \
        "$(echo "$statements $transactions" | awk '{print $1 / $2}')"
done
for tool in "${tools[@]}"; do
    [ "$tool" = binlog ] && continue
    printf '%s / binlog (medians): %.2f\n' "$tool" \
        "$(echo "${med[$tool]} ${med[binlog]}" | awk '{print $1 / $2}')"
done
