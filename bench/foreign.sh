#!/usr/bin/env bash
# Restores of files other programs wrote, which the restore task reads through once before
# anything of them runs (a file it cannot split is refused first), in one run:
#
#   dump          our restore task of mariadb-dump's backup of ROWS rows (bench_orders_sql),
#                 and the mariadb client running the same file;
#   long          our restore task of a file of one INSERT of MEGABYTES MB (one string value),
#                 and the mariadb client running it: the memory one statement takes. The
#                 destination's max_allowed_packet (64 MB) refuses it, as a server's default
#                 would; with `--accept` it is raised to 1 GB first, so the statement runs.
#
#   bench/foreign.sh [ROWS [MEGABYTES]] [--accept]
#
# ROWS defaults to 300000, MEGABYTES to 200. Each is timed with /usr/bin/time -v (the whole
# run-task command: start-up, the task host and its run log included); the best wall time of
# BRISKLYN_BENCH_RUNS (2) runs of each is printed with its CPU time and peak resident memory,
# and for the long statement the peak memory over the statement's size.
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR
# (servers and outputs, default /tmp/brisklyn-foreign-bench), BRISKLYN_BENCH_RUNS (2),
# BRISKLYN_BENCH_BASELINE (another brisklyn-bench executable, one built from an older commit:
# its restore task runs beside ours as "baseline").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-foreign-bench}
runs=${BRISKLYN_BENCH_RUNS:-2}
baseline=${BRISKLYN_BENCH_BASELINE:-}
rows=300000
megabytes=200
accept=0
positional=()
for arg in "$@"; do
    case "$arg" in
        --accept) accept=1 ;;
        *) positional+=("$arg") ;;
    esac
done
[ "${#positional[@]}" -ge 1 ] && rows=${positional[0]}
[ "${#positional[@]}" -ge 2 ] && megabytes=${positional[1]}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rm -rf "$dir"
bench_start_two

echo "generating $rows rows and a statement of $megabytes MB..." >&2
bench_orders_sql "$rows" | src
mariadb-dump --defaults-file="$cnf" "${source_tcp[@]}" --single-transaction --hex-blob \
    --routines --events --triggers --result-file="$dir/dump.sql" --databases bench
{
    printf 'CREATE DATABASE long_statement;\nUSE long_statement;\n'
    printf 'CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT);\n'
    printf "INSERT INTO t VALUES (1, '"
    head -c "$((megabytes * 1000000))" /dev/zero | tr '\0' 'x'
    printf "');\n"
} >"$dir/long.sql"
[ "$accept" = 1 ] && dst -e "SET GLOBAL max_allowed_packet = 1073741824"

make_task() { "$bin" make-task --data-folder "$data" "$@"; }
task_for() {
    make_task --type 3 --dest-host 127.0.0.1 --dest-port "$BENCH2_PORT" \
        --dest-user "$BENCH2_USER" --source-file "$1"
}
dump_id=$(task_for "$dir/dump.sql")
long_id=$(task_for "$dir/long.sql")
sync

clear_destination() { dst -e "DROP DATABASE IF EXISTS bench; DROP DATABASE IF EXISTS long_statement"; }
# A run whose statement the server refuses ends with exit code 1: measured all the same.
task_time() {  # task_time EXE ID
    bench_time "$dir/none" bash -c '"$1" run-task --data-folder "$2" --id "$3" || true' _ \
        "$1" "$data" "$2"
}
client_time() {  # client_time FILE
    bench_time "$dir/none" bash -c 'mariadb --defaults-file="$1" "${@:3}" <"$2" || true' _ \
        "$dir/client2.cnf" "$1" "${dest_tcp[@]}"
}
run_tool() {
    clear_destination
    case $1 in
        dump) task_time "$bin" "$dump_id" ;;
        dump-baseline) task_time "$baseline" "$dump_id" ;;
        dump-client) client_time "$dir/dump.sql" ;;
        long) task_time "$bin" "$long_id" ;;
        long-baseline) task_time "$baseline" "$long_id" ;;
        long-client) client_time "$dir/long.sql" ;;
    esac
}

tools=(dump)
[ -n "$baseline" ] && tools+=(dump-baseline)
tools+=(dump-client long)
[ -n "$baseline" ] && tools+=(long-baseline)
tools+=(long-client)
declare -A best
for _ in $(seq 1 "$runs"); do
    for tool in "${tools[@]}"; do
        echo "  $tool..." >&2
        line=$(run_tool "$tool") || exit 1
        echo "  $tool: $line" >&2
        bench_keep_best "$tool" "$line"
    done
done

printf '%s MB mariadb-dump file, one statement of %s MB, max_allowed_packet %s MB\n' \
    "$(( $(stat -c %s "$dir/dump.sql") / 1000000 ))" "$megabytes" \
    "$(( $(dst -N -e "SELECT @@GLOBAL.max_allowed_packet") / 1048576 ))"
printf '%-32s %9s %9s %12s %12s\n' tool "wall s" "CPU s" "peak RSS MB" "/ statement"
name_of() {
    case $1 in
        dump) echo "restore task, mariadb-dump's" ;;
        dump-baseline | long-baseline) echo "  baseline" ;;
        dump-client) echo "mariadb client, the same" ;;
        long) echo "restore task, one statement" ;;
        long-client) echo "mariadb client, the same" ;;
    esac
}
for tool in "${tools[@]}"; do
    read -r wall cpu rss _ <<<"${best[$tool]}"
    per=""
    case $tool in long*) per=$(printf '%.2f' "$(echo "$rss * 1024 / ($megabytes * 1000000)" | bc -l)") ;; esac
    printf '%-32s %9.2f %9.2f %12.1f %12s\n' "$(name_of "$tool")" "$wall" "$cpu" \
        "$(echo "$rss / 1024" | bc -l)" "$per"
done
