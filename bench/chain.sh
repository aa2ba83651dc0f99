#!/usr/bin/env bash
# A chain of many small fragments: two private MariaDB servers (source and destination, binary
# log on), the application of bench/small_tx.sh on the source (10,000 customers, orders, an event
# log), an incremental backup task run FRAGMENTS times, each run after PER transactions of that
# application in ROW format (an INSERT into orders, an UPDATE of one customer, an INSERT into the
# event log). Into an empty destination (innodb_flush_log_at_trx_commit=FLUSH, default 2), in
# turn for BRISKLYN_BENCH_RUNS (3) rounds:
#
#   chain      our restore task of the whole chain (the full backup and every fragment);
#   baseline   BRISKLYN_BENCH_BASELINE's restore task of the same chain, where it is set;
#   binlog     the mariadb client running the full backup, then mariadb-binlog's output of the
#              whole range (one file).
#
# Once, untimed, the mariadb client runs the chain's files one by one, as a user without the
# program would. After each run the destination's tables are compared with the source's
# (CHECKSUM TABLE): a difference ends the script. Besides the times it prints the statements
# the destination received per fragment (its Questions status).
#
#   bench/chain.sh [FRAGMENTS [PER]]      (default 1000 fragments of 5 transactions)
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR
# (servers and outputs, default /tmp/brisklyn-chain-bench), BRISKLYN_BENCH_RUNS (3),
# BRISKLYN_BENCH_FLUSH (2), BRISKLYN_BENCH_BASELINE (another brisklyn-bench executable).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-chain-bench}
runs=${BRISKLYN_BENCH_RUNS:-3}
flush=${BRISKLYN_BENCH_FLUSH:-2}
baseline=${BRISKLYN_BENCH_BASELINE:-}
fragments=${1:-1000}
per=${2:-5}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rm -rf "$dir"
bench_app_source "$dir/chain"
# The first fragment's rows come a second after the tables' definitions.
sleep 1.2
read -r start_file start_pos _ < <(src -N -e "SHOW MASTER STATUS")
echo "making $fragments fragments of $per transactions..." >&2
bench_app_transactions_sql "$(( fragments * per ))" >"$dir/transactions.sql"
# Each BEGIN ... COMMIT is 5 lines after the first line (the session's settings).
head -n 1 "$dir/transactions.sql" >"$dir/settings.sql"
for i in $(seq 0 $(( fragments - 1 ))); do
    { cat "$dir/settings.sql"; sed -n "$(( 2 + i * per * 5 )),$(( 1 + (i + 1) * per * 5 ))p" \
        "$dir/transactions.sql"; } | src
    "$bin" run-task --data-folder "$data" --id "$inc_id" >/dev/null 2>"$dir/run.txt" ||
        { cat "$dir/run.txt" >&2; exit 1; }
done
# The last run catches what its predecessors left to the next second.
sleep 1.2
"$bin" run-task --data-folder "$data" --id "$inc_id" >/dev/null
mapfile -t files < <(printf '%s\n' "$dir"/chain/*/*.sql | sort)
full_file=
for f in "${files[@]}"; do case $f in *_inc[0-9]*) ;; *) full_file=$f ;; esac; done
# The full backup first, then the fragments in the order of their numbers.
mapfile -t ordered < <({ echo "$full_file"; printf '%s\n' "${files[@]}" | grep '_inc[0-9]' |
    sed 's/.*_inc\([0-9]*\)\.sql$/\1 &/' | sort -n | cut -d ' ' -f 2-; })
echo "chain: ${#ordered[@]} files" >&2
sources=()
for f in "${ordered[@]}"; do sources+=(--source-file "$f"); done
chain_id=$(make_task --type 3 --dest-host 127.0.0.1 --dest-port "$BENCH2_PORT" \
    --dest-user "$BENCH2_USER" "${sources[@]}")
mapfile -t logs < <(printf '%s\n' "$server"/binlog/mysql-bin.[0-9]* | sort |
    awk -v s="$start_file" '$0 ~ s "$" {on = 1} on')
mariadb-binlog --start-position="$start_pos" --result-file="$dir/binlog.sql" "${logs[@]}"
sync

# The chain's files restore by the client one by one.
dst -e "DROP DATABASE IF EXISTS app"
for f in "${ordered[@]}"; do
    mariadb --defaults-file="$dir/client2.cnf" "${dest_tcp[@]}" <"$f"
done
bench_app_same "client, file by file"

ready_tool() { dst -e "DROP DATABASE IF EXISTS app"; }

run_tool() {  # run_tool NAME -> "wall cpu rss bytes"
    local exe=$bin
    case $1 in
        chain | baseline)
            [ "$1" = baseline ] && exe=$baseline
            bench_time "$dir/none" "$exe" run-task --data-folder "$data" --id "$chain_id" ;;
        binlog)
            bench_time "$dir/none" bash -c \
                'mariadb --defaults-file="$1" "${@:4}" <"$2" && mariadb --defaults-file="$1" "${@:4}" <"$3"' \
                _ "$dir/client2.cnf" "$full_file" "$dir/binlog.sql" "${dest_tcp[@]}" ;;
    esac
}

bench_rounds chain

printf '%s files (%s fragments of %s transactions), innodb_flush_log_at_trx_commit=%s on the destination; %s KB binlog SQL\n' \
    "${#ordered[@]}" "$fragments" "$per" "$flush" "$(( $(stat -c %s "$dir/binlog.sql") / 1000 ))"
bench_print_rounds file "${#ordered[@]}" "${tools[@]}"
