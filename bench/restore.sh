#!/usr/bin/env bash
# Restore and copy benchmark: two private MariaDB servers (source and destination, binary log
# on), a reproducible data set on the source, then in one run, each timed with /usr/bin/time -v:
#
#   full backups: our full backup (brisklyn-bench full, default settings) and mariadb-dump's;
#   one           our restore task of a file of one statement: the fixed cost of a task run;
#   restore task  our restore task (type 3) of our backup into the destination;
#   copy task     our copy task (type 4, "Restore from the other server") source -> destination;
#   client, ours  the mariadb client running our backup;
#   client, dump  the mariadb client running mariadb-dump's backup;
#   dump | client mariadb-dump piped into the mariadb client;
#
# then an application workload on the source in ROW format (TRANSACTIONS transactions, each an
# INSERT into orders, an UPDATE of one customer and an INSERT into an event log), caught by an
# incremental backup task (its full backup before, its fragment after), and:
#
#   fragment task the restore task of the full backup and the fragment (the full backup holds
#                 only the small start state);
#   binlog client the mariadb client replaying mariadb-binlog's output of the same range, into
#                 the start state restored beforehand (untimed);
#   chain client  the same work as the fragment task by the peers: the mariadb client restoring
#                 mariadb-dump's backup of the start state, then mariadb-binlog's output.
#
#   bench/restore.sh [ROWS [TRANSACTIONS]]
#
# ROWS (default 1000000) rows of `orders` (about 380 bytes of dump each, bench_orders_sql of
# bench/common.sh, as bench/full.sh has them) and ROWS / 20 `customers`; TRANSACTIONS (default
# 5000). Before each timed restore the destination's databases are dropped. After each of our runs the
# destination's tables are compared with the source's (CHECKSUM TABLE): a difference ends the
# script. It prints the best wall time of BRISKLYN_BENCH_RUNS (2) runs of each with its CPU
# time and peak resident memory, then our ratios to the peers: wall times, of the best runs and
# of the medians (a shared machine's noise moves single runs by 10 % and more), and peak
# memory. A task's wall time is the whole run-task command, the task host's start and end and
# the writing of its run log included; the "one statement" restore shows what that costs.
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR
# (servers and outputs, default /tmp/brisklyn-restore-bench; on a tmpfs the disk's flushes
# leave the times), BRISKLYN_BENCH_RUNS (2),
# BRISKLYN_BENCH_BASELINE (another brisklyn-bench executable, one built from an older commit:
# its restore task, copy task and fragment task are measured in the same run as "baseline").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-restore-bench}
runs=${BRISKLYN_BENCH_RUNS:-2}
baseline=${BRISKLYN_BENCH_BASELINE:-}
rows=${1:-1000000}
transactions=${2:-5000}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rm -rf "$dir"
bench_start_two

echo "generating $rows rows..." >&2
{ bench_orders_sql "$rows"; bench_app_sql; } | src

run_task() {  # run_task BINARY ID -> the run-task command line
    echo "$1" run-task --data-folder "$data" --id "$2"
}
make_task() { "$bin" make-task --data-folder "$data" "$@"; }

# What the destination must equal after each of our runs.
checksums() {  # checksums src|dst DATABASE...
    local side=$1 db t
    shift
    for db in "$@"; do
        for t in $($side -N -e "SELECT TABLE_NAME FROM information_schema.TABLES
                   WHERE TABLE_SCHEMA = '$db' AND TABLE_TYPE = 'BASE TABLE' ORDER BY 1"); do
            $side -N -e "CHECKSUM TABLE \`$db\`.\`$t\`"
        done
    done
}
verify() {  # verify WHAT DATABASE...
    local what=$1
    shift
    local a b
    a=$(checksums src "$@")
    b=$(checksums dst "$@")
    if [ "$a" != "$b" ]; then
        echo "$what: the destination differs from the source:" >&2
        diff <(echo "$a") <(echo "$b") >&2 || true
        exit 1
    fi
}
clear_destination() { dst -e "DROP DATABASE IF EXISTS bench; DROP DATABASE IF EXISTS app"; }

echo "backing up..." >&2
"$bin" full --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" --database bench \
    --out "$dir/ours.sql" 2>/dev/null
mariadb-dump --defaults-file="$cnf" "${source_tcp[@]}" --single-transaction --hex-blob \
    --routines --events --triggers --result-file="$dir/theirs.sql" --databases bench
restore_id=$(make_task --type 3 --dest-host 127.0.0.1 --dest-port "$BENCH2_PORT" \
    --dest-user "$BENCH2_USER" --source-file "$dir/ours.sql")
# A restore of a file of one statement: what a task run costs besides its work.
printf 'SELECT 1;\r\n' >"$dir/one.sql"
one_id=$(make_task --type 3 --dest-host 127.0.0.1 --dest-port "$BENCH2_PORT" \
    --dest-user "$BENCH2_USER" --source-file "$dir/one.sql")
copy_id=$(make_task --type 4 --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" \
    --dest-host 127.0.0.1 --dest-port "$BENCH2_PORT" --dest-user "$BENCH2_USER" --database bench)

# The application workload: its start state is the incremental task's full backup.
inc_id=$(make_task --type 0 --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" \
    --database app --output-folder "$dir/chain" --backup-type incremental)
"$bin" run-task --data-folder "$data" --id "$inc_id" >/dev/null
# The peers' full backup of the same start state.
mariadb-dump --defaults-file="$cnf" "${source_tcp[@]}" --single-transaction --hex-blob \
    --routines --events --triggers --result-file="$dir/app-start.sql" --databases app
bench_app_fragment "$transactions" "$inc_id" "$dir/chain"
fragment_args=()
for f in "${chain[@]}"; do fragment_args+=(--source-file "$f"); done
fragment_id=$(make_task --type 3 --dest-host 127.0.0.1 --dest-port "$BENCH2_PORT" \
    --dest-user "$BENCH2_USER" "${fragment_args[@]}")
mariadb-binlog --start-position="$start_pos" --stop-position="$end_pos" \
    --result-file="$dir/binlog.sql" "$server/binlog/$start_file"
# The files written above (the backups, the source's tables) would otherwise still be on their
# way to the disk while the first round runs, slowing down its first tools.
sync

task_time() {  # task_time EXE ID -> one measurement of a task run
    # shellcheck disable=SC2046
    bench_time "$dir/none" $(run_task "$1" "$2")
}
client_file() {  # client_file FILE: the mariadb client runs FILE on the destination
    bench_time "$dir/none" bash -c 'mariadb --defaults-file="$1" "${@:3}" <"$2"' _ \
        "$dir/client2.cnf" "$1" "${dest_tcp[@]}"
}
run_tool() {  # run_tool NAME -> one measurement
    local exe=$bin
    case $1 in
        restore-baseline | copy-baseline | fragment-baseline) exe=$baseline ;;
    esac
    clear_destination
    case $1 in
        restore | restore-baseline)
            task_time "$exe" "$restore_id"
            verify "$1" bench ;;
        copy | copy-baseline)
            task_time "$exe" "$copy_id"
            verify "$1" bench ;;
        one)
            task_time "$exe" "$one_id" ;;
        client-ours) client_file "$dir/ours.sql" ;;
        client-dump) client_file "$dir/theirs.sql" ;;
        dump-pipe)
            bench_time "$dir/none" bash -c 'mariadb-dump --defaults-file="$1" "${@:3:4}" \
                --single-transaction --hex-blob --routines --events --triggers --databases bench |
                mariadb --defaults-file="$2" "${@:7}"' _ "$cnf" "$dir/client2.cnf" \
                "${source_tcp[@]}" "${dest_tcp[@]}" ;;
        fragment | fragment-baseline)
            task_time "$exe" "$fragment_id"
            verify "$1" app ;;
        binlog-client)
            dst <"$full_file"
            client_file "$dir/binlog.sql"
            verify "$1" app ;;
        chain-client)
            bench_time "$dir/none" bash -c 'mariadb --defaults-file="$1" "${@:4}" <"$2" &&
                mariadb --defaults-file="$1" "${@:4}" <"$3"' _ "$dir/client2.cnf" \
                "$dir/app-start.sql" "$dir/binlog.sql" "${dest_tcp[@]}"
            verify "$1" app ;;
    esac
}

tools=(one restore)
[ -n "$baseline" ] && tools+=(restore-baseline)
tools+=(client-ours client-dump copy)
[ -n "$baseline" ] && tools+=(copy-baseline)
tools+=(dump-pipe fragment)
[ -n "$baseline" ] && tools+=(fragment-baseline)
tools+=(binlog-client chain-client)
declare -A best all
for _ in $(seq 1 "$runs"); do
    for tool in "${tools[@]}"; do  # in turn, so that every tool meets the same cache state
        echo "  $tool..." >&2
        line=$(run_tool "$tool") || exit 1
        echo "  $tool: $line" >&2
        all[$tool]+="$line"$'\n'
        bench_keep_best "$tool" "$line"
    done
done

printf '%s MB our backup (%s statements), %s MB mariadb-dump, %s MB fragment, %s MB binlog SQL\n' \
    "$(( $(stat -c %s "$dir/ours.sql") / 1000000 ))" "$(grep -c ';.$' "$dir/ours.sql" || true)" \
    "$(( $(stat -c %s "$dir/theirs.sql") / 1000000 ))" \
    "$(( $(stat -c %s "${chain[@]}" | sort -n | tail -n 1) / 1000000 ))" \
    "$(( $(stat -c %s "$dir/binlog.sql") / 1000000 ))"
printf '%-36s %9s %9s %12s\n' tool "wall s" "CPU s" "peak RSS MB"
name_of() {
    case $1 in
        one) echo "restore task, one statement" ;;
        restore) echo "restore task, our backup" ;;
        restore-baseline) echo "  baseline" ;;
        client-ours) echo "mariadb client, our backup" ;;
        client-dump) echo "mariadb client, mariadb-dump's" ;;
        copy) echo "copy task (type 4)" ;;
        copy-baseline) echo "  baseline" ;;
        dump-pipe) echo "mariadb-dump | mariadb" ;;
        fragment) echo "restore task, full + fragment" ;;
        fragment-baseline) echo "  baseline" ;;
        binlog-client) echo "mariadb client, mariadb-binlog output" ;;
        chain-client) echo "  the same after mariadb-dump's start" ;;
    esac
}
for tool in "${tools[@]}"; do
    read -r wall cpu rss _ <<<"${best[$tool]}"
    printf '%-36s %9.2f %9.2f %12.1f\n' "$(name_of "$tool")" "$wall" "$cpu" \
        "$(echo "$rss / 1024" | bc -l)"
done
median() {  # median TOOL -> the median wall time over the runs
    printf '%s' "${all[$1]}" | awk '{print $1}' | sort -g |
        awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
ratio() {  # ratio OURS PEER
    read -r ow _ orss _ <<<"${best[$1]}"
    read -r pw _ prss _ <<<"${best[$2]}"
    printf 'ratio %-17s / %-14s wall %.2f (medians %.2f), peak RSS %.2f\n' "$1" "$2" \
        "$(echo "$ow / $pw" | bc -l)" "$(echo "$(median "$1") / $(median "$2")" | bc -l)" \
        "$(echo "$orss / $prss" | bc -l)"
}
ratio restore client-dump
ratio restore client-ours
ratio copy dump-pipe
ratio fragment binlog-client
ratio fragment chain-client
if [ -n "$baseline" ]; then
    ratio restore-baseline client-dump
    ratio copy-baseline dump-pipe
    ratio fragment-baseline binlog-client
fi
