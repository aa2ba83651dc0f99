#!/usr/bin/env bash
# Statements logged as text over many tables with triggers and routines: DATABASES databases of
# TABLES tables each on a private MariaDB server, a trigger on 60 tables of each (20 call a
# procedure, 20 a stored function, 20 write a log table) and 40 routines in each, and
# STATEMENTS INSERTs (STATEMENT format) spread over every table, caught by differential backup
# tasks (the same range every round), in turn for BRISKLYN_BENCH_RUNS (3) rounds:
#
#   selective  a task that leaves one table out: each statement's triggers and routines are
#              followed through the source's definitions, and what its login may see there
#              is asked (one question of each kind per database);
#   baseline   BRISKLYN_BENCH_BASELINE's run of the same task (main's build, say);
#   whole      a task that leaves nothing out (every table, new databases too): nothing is
#              asked, the run without the lookups.
#
#   bench/trigger_reach.sh [STATEMENTS [DATABASES [TABLES]]]     (8700, 10, 350)
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR
# (server and outputs, default /tmp/brisklyn-trigger-reach-bench), BRISKLYN_BENCH_RUNS (3),
# BRISKLYN_BENCH_BASELINE (another brisklyn-bench executable).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-trigger-reach-bench}
runs=${BRISKLYN_BENCH_RUNS:-3}
baseline=${BRISKLYN_BENCH_BASELINE:-}
statements=${1:-8700}
databases=${2:-10}
tables=${3:-350}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rm -rf "$dir"
bench_start_two
echo "making $databases databases of $tables tables..." >&2
awk -v dbs="$databases" -v n="$tables" 'BEGIN {
    print "SET SESSION sql_log_bin = 0;"
    for (d = 0; d < dbs; d++) {
        db = "reach" d
        print "CREATE DATABASE " db "; USE " db ";"
        print "CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY, v INT);"
        if (d == 0)
            print "CREATE TABLE unused (id INT);"
        for (t = 0; t < n; t++)
            print "CREATE TABLE t" t " (id INT AUTO_INCREMENT PRIMARY KEY, v INT);"
        for (r = 0; r < 20; r++) {
            print "CREATE PROCEDURE p" r "(x INT) INSERT INTO log (v) VALUES (x + " r ");"
            print "CREATE FUNCTION f" r "(x INT) RETURNS INT DETERMINISTIC RETURN x * " r ";"
        }
        for (t = 0; t < 60 && t < n; t++) {
            body = t < 20 ? "CALL p" t "(NEW.v)" : t < 40 ? "SET @x = f" (t - 20) "(NEW.v)" \
                          : "INSERT INTO log (v) VALUES (NEW.v)"
            print "CREATE TRIGGER t" t "_ai AFTER INSERT ON t" t " FOR EACH ROW " body ";"
        }
    }
}' | src
names=()
for d in $(seq 0 $((databases - 1))); do names+=(--database "reach$d"); done
make_task() { "$bin" make-task --data-folder "$data" "$@"; }
task() {  # task OUTPUT [OPTIONS]
    make_task --type 0 --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" \
        "${names[@]}" --output-folder "$dir/$1" --backup-type differential "${@:2}"
}
# The left-out table is one no statement writes.
selective_id=$(task selective --leave-out unused)
whole_id=$(task whole --new-databases yes)
"$bin" run-task --data-folder "$data" --id "$selective_id" >/dev/null
"$bin" run-task --data-folder "$data" --id "$whole_id" >/dev/null
echo "running $statements statements..." >&2
sleep 1.2
awk -v s="$statements" -v dbs="$databases" -v n="$tables" 'BEGIN {
    print "SET SESSION binlog_format = STATEMENT;"
    for (i = 0; i < s; i++)
        printf "INSERT INTO reach%d.t%d (v) VALUES (%d);\n", i % dbs, int(i / dbs) % n, i
}' | src
sleep 1.2
cp -a "$data" "$dir/data-ready"

run_tool() {  # run_tool NAME -> "wall cpu rss bytes"
    local exe=$bin id=$selective_id
    case $1 in
        baseline) exe=$baseline ;;
        whole) id=$whole_id ;;
    esac
    rm -rf "$data" && cp -a "$dir/data-ready" "$data"
    bench_time "$dir/none" "$exe" run-task --data-folder "$data" --id "$id"
}
tools=(selective)
[ -n "$baseline" ] && tools+=(baseline)
tools+=(whole)
declare -A all=()
for _ in $(seq 1 "$runs"); do
    for tool in "${tools[@]}"; do
        line=$(run_tool "$tool") || exit 1
        echo "  $tool: $line" >&2
        all[$tool]+="$line"$'\n'
    done
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '%s statements over %s tables, %s triggers, %s routines\n' "$statements" \
    "$((databases * tables))" "$((databases * (tables < 60 ? tables : 60)))" "$((databases * 40))"
printf '%-10s %9s %9s %9s %12s\n' tool "best s" "median s" "CPU s" "peak RSS MB"
declare -A med
for tool in "${tools[@]}"; do
    best=$(printf '%s' "${all[$tool]}" | sort -n -k1,1 | head -n 1)
    med[$tool]=$(printf '%s' "${all[$tool]}" | cut -d ' ' -f 1 | median)
    read -r wall cpu rss _ <<<"$best"
    printf '%-10s %9.2f %9.2f %9.2f %12.1f\n' "$tool" "$wall" "${med[$tool]}" "$cpu" \
        "$(echo "$rss" | awk '{print $1 / 1024}')"
done
for tool in "${tools[@]}"; do
    [ "$tool" = whole ] && continue
    printf '%s / whole (medians): %.2f\n' "$tool" \
        "$(echo "${med[$tool]} ${med[whole]}" | awk '{print $1 / $2}')"
done
