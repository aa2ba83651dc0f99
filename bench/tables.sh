#!/usr/bin/env bash
# Databases of many small objects: two private MariaDB servers (source and destination, binary
# log on), then for each case, in turn for BRISKLYN_BENCH_RUNS (2) rounds, each timed with
# /usr/bin/time -v:
#
#   backup        our backup task (make-task --type 0, run-task): a full backup of the case
#                 (the new task's first run, which also makes the file the restores read, is
#                 printed on its own line);
#   mariadb-dump  mariadb-dump --single-transaction --routines --events --triggers --databases;
#   restore       our restore task (type 3) of our backup into the emptied destination;
#   client, dump  the mariadb client running mariadb-dump's backup;
#   client, ours  the mariadb client running our backup (the file restores by the client too).
#
#   bench/tables.sh [TABLES [DATABASES]]
#
# Cases (BRISKLYN_BENCH_CASES, default "tables databases"):
#   tables     database `many` of TABLES (default 15000) tables of 2 rows each;
#   databases  DATABASES (default 500) databases `multi_NNNN` of 3 tables of 2 rows and a view.
#
# After each restore the destination's objects (names, kinds, view definitions) and tables
# (CHECKSUM TABLE) are compared with the source's: a difference ends the script. It prints per
# case the best wall time of the runs of each tool with its CPU time and peak resident memory,
# then our ratios to the peers (of the best runs and of the medians).
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR
# (servers and outputs, default /tmp/brisklyn-tables-bench; on a tmpfs the disk's flushes leave
# the times), BRISKLYN_BENCH_RUNS (2), BRISKLYN_BENCH_CASES, BRISKLYN_BENCH_TOOLS (the tools to
# run, default "backup mariadb-dump restore client-dump client-ours"; the backup always runs
# once, for the file the restores read), BRISKLYN_BENCH_BASELINE (another brisklyn-bench
# executable, one built from an older commit: its backup and restore tasks are measured in the
# same run as "baseline", restoring our file), BRISKLYN_BENCH_HEAPTRACK (1: after the rounds the
# backup task runs once more under heaptrack, and the baseline's too; the script prints each
# one's peak heap and its largest allocation sites at the peak, and keeps the recordings in
# the bench folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-tables-bench}
runs=${BRISKLYN_BENCH_RUNS:-2}
cases=${BRISKLYN_BENCH_CASES:-tables databases}
baseline=${BRISKLYN_BENCH_BASELINE:-}
table_count=${1:-15000}
database_count=${2:-500}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rm -rf "$dir"
bench_start_two

# The case's SQL: the same objects and rows every run, kept out of the source's binary log.
case_sql() {  # case_sql tables|databases
    echo "SET SESSION sql_log_bin = 0;"
    if [ "$1" = tables ]; then
        echo "CREATE DATABASE many CHARACTER SET utf8mb4; USE many;"
        awk -v n="$table_count" 'BEGIN {
            for (i = 1; i <= n; i++) {
                printf "CREATE TABLE t%05d (id INT NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL, \
amount DECIMAL(10,2) NULL, created DATETIME NOT NULL) ENGINE=InnoDB;\n", i
                printf "INSERT INTO t%05d VALUES (1, '\''Zoë %d'\'', %d.25, '\''2024-01-01 10:00:00'\''), \
(2, '\''it'\'''\''s %d'\'', NULL, '\''2024-06-30 23:59:59'\'');\n", i, i, i % 1000, i
            }
        }'
    else
        awk -v n="$database_count" 'BEGIN {
            for (i = 1; i <= n; i++) {
                printf "CREATE DATABASE multi_%04d CHARACTER SET utf8mb4; USE multi_%04d;\n", i, i
                for (t = 0; t < 3; t++) {
                    name = substr("abc", t + 1, 1)
                    printf "CREATE TABLE %s (id INT NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL, \
amount DECIMAL(10,2) NULL) ENGINE=InnoDB;\n", name
                    printf "INSERT INTO %s VALUES (1, '\''Zoë %d'\'', %d.5), (2, '\''%s %d'\'', NULL);\n", \
                        name, i, i, name, t
                }
                print "CREATE VIEW v AS SELECT a.id, a.name, b.amount FROM a JOIN b USING (id);"
            }
        }'
    fi
}
case_pattern() {  # case_pattern CASE -> the LIKE pattern of its databases
    if [ "$1" = tables ]; then echo many; else echo 'multi\_%'; fi
}
case_databases() {  # case_databases CASE -> its databases, one a line
    if [ "$1" = tables ]; then echo many; else seq -f 'multi_%04g' 1 "$database_count"; fi
}

# What the destination must equal after each restore: every object with its kind, every view's
# definition, every table's checksum.
contents() {  # contents src|dst PATTERN
    local side=$1 pattern=$2
    $side -N -e "SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES
                 WHERE TABLE_SCHEMA LIKE '$pattern' ORDER BY 1, 2;
                 SELECT TABLE_SCHEMA, TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS
                 WHERE TABLE_SCHEMA LIKE '$pattern' ORDER BY 1, 2"
    $side -N -e "SET SESSION group_concat_max_len = 100000000;
                 SELECT CONCAT('CHECKSUM TABLE ', GROUP_CONCAT(CONCAT('\`', TABLE_SCHEMA, '\`.\`',
                 TABLE_NAME, '\`') ORDER BY TABLE_SCHEMA, TABLE_NAME), ';')
                 FROM information_schema.TABLES WHERE TABLE_SCHEMA LIKE '$pattern'
                 AND TABLE_TYPE = 'BASE TABLE'" | $side -N
}
verify() {  # verify WHAT CASE
    local b
    b=$(contents dst "$(case_pattern "$2")")
    if [ "$expected" != "$b" ]; then
        echo "$1: the destination differs from the source:" >&2
        diff <(echo "$expected") <(echo "$b") | head -n 20 >&2 || true
        exit 1
    fi
}
clear_destination() {  # clear_destination CASE
    local db
    for db in $(case_databases "$1"); do echo "DROP DATABASE IF EXISTS \`$db\`;"; done | dst
}

make_task() { "$bin" make-task --data-folder "$data" "$@"; }
task_time() {  # task_time EXE ID -> one measurement of a task run
    bench_time "$dir/none" "$1" run-task --data-folder "$data" --id "$2"
}
client_file() {  # client_file FILE: the mariadb client runs FILE on the destination
    bench_time "$dir/none" bash -c 'mariadb --defaults-file="$1" "${@:3}" <"$2"' _ \
        "$dir/client2.cnf" "$1" "${dest_tcp[@]}"
}
backup_run() {  # backup_run EXE -> one measurement of the backup task; its file as $dir/last.sql
    rm -rf "$dir/out"
    task_time "$1" "$backup_id"
    local files=("$dir"/out/*/*.sql)
    [ "${#files[@]}" = 1 ] || { echo "expected one backup file: ${files[*]}" >&2; exit 1; }
    mv "${files[0]}" "$dir/last.sql"
}
run_tool() {  # run_tool NAME CASE -> one measurement
    local exe=$bin
    case $1 in *-baseline) exe=$baseline ;; esac
    case $1 in
        backup | backup-baseline) backup_run "$exe" ;;
        mariadb-dump)
            # shellcheck disable=SC2046
            bench_time "$dir/theirs.sql" mariadb-dump --defaults-file="$cnf" "${source_tcp[@]}" \
                --single-transaction --routines --events --triggers \
                --result-file="$dir/theirs.sql" --databases $(case_databases "$2") ;;
        restore | restore-baseline)
            clear_destination "$2"
            task_time "$exe" "$restore_id"
            verify "$1" "$2" ;;
        client-dump)
            clear_destination "$2"
            client_file "$dir/theirs-kept.sql"
            verify "$1" "$2" ;;
        client-ours)
            clear_destination "$2"
            client_file "$dir/ours.sql"
            verify "$1" "$2" ;;
    esac
}
name_of() {
    case $1 in
        backup) echo "backup task" ;;
        mariadb-dump) echo "mariadb-dump" ;;
        restore) echo "restore task, our backup" ;;
        client-dump) echo "mariadb client, mariadb-dump's" ;;
        client-ours) echo "mariadb client, our backup" ;;
        *-baseline) echo "  baseline" ;;
    esac
}

declare -A best all
median() {  # median TOOL -> the median wall time over the runs
    printf '%s' "${all[$1]}" | awk '{print $1}' | sort -g |
        awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
ratio() {  # ratio OURS PEER
    [ -n "${best[$1]:-}" ] && [ -n "${best[$2]:-}" ] || return 0
    read -r ow _ orss _ <<<"${best[$1]}"
    read -r pw _ prss _ <<<"${best[$2]}"
    printf 'ratio %-17s / %-14s wall %.2f (medians %.2f), peak RSS %.2f\n' "$1" "$2" \
        "$(echo "$ow / $pw" | bc -l)" "$(echo "$(median "$1") / $(median "$2")" | bc -l)" \
        "$(echo "$orss / $prss" | bc -l)"
}

for case_name in $cases; do
    best=() all=()
    echo "$case_name: generating..." >&2
    case_sql "$case_name" | src
    expected=$(contents src "$(case_pattern "$case_name")")
    rm -rf "$data"
    mapfile -t databases < <(case_databases "$case_name")
    database_args=()
    for db in "${databases[@]}"; do database_args+=(--database "$db"); done
    backup_id=$(make_task --type 0 --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" \
        "${database_args[@]}" --output-folder "$dir/out")
    # The file every restore reads: a backup by this build (the new task's first run, which
    # stores the task again, timed on its own), and one by mariadb-dump.
    first_run=$(backup_run "$bin")
    mv "$dir/last.sql" "$dir/ours.sql"
    run_tool mariadb-dump "$case_name" >/dev/null
    mv "$dir/theirs.sql" "$dir/theirs-kept.sql"
    restore_id=$(make_task --type 3 --dest-host 127.0.0.1 --dest-port "$BENCH2_PORT" \
        --dest-user "$BENCH2_USER" --source-file "$dir/ours.sql")
    sync
    tools=()
    for tool in ${BRISKLYN_BENCH_TOOLS:-backup mariadb-dump restore client-dump client-ours}; do
        tools+=("$tool")
        case $tool in
            backup | restore) [ -n "$baseline" ] && tools+=("$tool-baseline") ;;
        esac
    done
    for _ in $(seq 1 "$runs"); do
        for tool in "${tools[@]}"; do  # in turn, so that every tool meets the same cache state
            echo "  $case_name $tool..." >&2
            line=$(run_tool "$tool" "$case_name") || exit 1
            echo "  $case_name $tool: $line" >&2
            all[$tool]+="$line"$'\n'
            bench_keep_best "$tool" "$line"
        done
    done
    if [ "${BRISKLYN_BENCH_HEAPTRACK:-0}" = 1 ]; then
        for exe in "$bin" ${baseline:+"$baseline"}; do
            label=ours
            [ "$exe" = "$bin" ] || label=baseline
            rm -rf "$dir/out" "$dir/heaptrack-$case_name-$label".*
            heaptrack -o "$dir/heaptrack-$case_name-$label" "$exe" run-task --data-folder "$data" \
                --id "$backup_id" >/dev/null 2>&1
            echo "heaptrack, backup task ($label):" >&2
            # The totals, then each peak site with the first frames of our code under it.
            heaptrack_print -f "$dir/heaptrack-$case_name-$label".* --print-peaks 1 \
                --print-allocators 0 --print-temporary 0 --print-leaks 0 --peak-limit 8 \
                2>/dev/null | awk '
                    / peak memory consumed over / {print; n = 0; next}
                    /^ +(in|at) / || / 0x[0-9a-f]+$/ {next}
                    /^ +[A-Za-z_]/ && n < 4 && !/^ +(std::|operator new|pugi::|__|void std::)/ {
                        sub(/^ +/, "      "); print substr($0, 1, 150); n++}' >&2
            heaptrack_print -f "$dir/heaptrack-$case_name-$label".* --print-peaks 0 \
                --print-allocators 0 --print-temporary 0 --print-leaks 0 2>/dev/null |
                grep -E '^(total runtime|calls to allocation|peak heap|peak RSS)' >&2 || true
        done
    fi
    clear_destination "$case_name"
    case_databases "$case_name" | sed 's/.*/DROP DATABASE IF EXISTS `&`;/' | src

    printf '\n%s: %s MB our backup (%s statements), %s MB mariadb-dump\n' "$case_name" \
        "$(( $(stat -c %s "$dir/ours.sql") / 1000000 ))" "$(grep -c ';.$' "$dir/ours.sql" || true)" \
        "$(( $(stat -c %s "$dir/theirs-kept.sql") / 1000000 ))"
    printf '%-36s %9s %9s %12s\n' tool "wall s" "CPU s" "peak RSS MB"
    read -r wall cpu rss _ <<<"$first_run"
    printf '%-36s %9.2f %9.2f %12.1f\n' "backup task, the task's first run" "$wall" "$cpu" \
        "$(echo "$rss / 1024" | bc -l)"
    for tool in "${tools[@]}"; do
        read -r wall cpu rss _ <<<"${best[$tool]}"
        printf '%-36s %9.2f %9.2f %12.1f\n' "$(name_of "$tool")" "$wall" "$cpu" \
            "$(echo "$rss / 1024" | bc -l)"
    done
    ratio backup mariadb-dump
    ratio restore client-dump
    ratio restore client-ours
    if [ -n "$baseline" ]; then
        ratio backup-baseline mariadb-dump
        ratio restore-baseline client-dump
    fi
done
