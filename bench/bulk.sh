#!/usr/bin/env bash
# Bulk row changes in a fragment: two private MariaDB servers (source and destination, binary
# log on), a table of ROWS rows on the source caught by an incremental backup task (its full
# backup before, its fragment after) while a batch job changes it in ROW format:
#
#   100 UPDATEs, each of ROWS / 100 rows ("UPDATE t SET a = a + 1, s = CONCAT(s, 'x')
#   WHERE id BETWEEN ..."), then one DELETE of the upper half of the rows.
#
# The job runs twice, on a table without triggers (`plain`) and on one with a one-line BEFORE
# UPDATE trigger (`trigger`); each case has a chain of its own. For each case, in one run, the
# destination first holds the state of the full backup (restored untimed), then:
#
#   fragment  our restore task of the fragment (behind a copy of its full backup's file that
#             holds the header only, so that the chain is whole and nothing else runs);
#   binlog    the mariadb client replaying mariadb-binlog's output of the same range.
#
# After each run the destination's tables are compared with the source's (CHECKSUM TABLE): a
# difference ends the script. It prints the best wall time of BRISKLYN_BENCH_RUNS (3) runs of
# each with its CPU time and peak resident memory, the file sizes, and our ratios to the peer
# (best runs and medians).
#
#   bench/bulk.sh [ROWS]      (default 100000)
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR
# (servers and outputs, default /tmp/brisklyn-bulk-bench), BRISKLYN_BENCH_RUNS (3),
# BRISKLYN_BENCH_BASELINE (another brisklyn-bench executable, one built from an older commit:
# its restore of the same fragment is measured in the same run as "baseline"; the fragment is
# the one this build wrote).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-bulk-bench}
runs=${BRISKLYN_BENCH_RUNS:-3}
baseline=${BRISKLYN_BENCH_BASELINE:-}
rows=${1:-100000}
step=$((rows / 100))

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rm -rf "$dir"
bench_start_two
dest_tcp=(--protocol=TCP --host=127.0.0.1 --port="$BENCH2_PORT" --user="$BENCH2_USER")
make_task() { "$bin" make-task --data-folder "$data" "$@"; }
checksum() { $1 -N -e "CHECKSUM TABLE \`$2\`.t"; }

declare -A fragment_id binlog_sql full_sql
for case in plain trigger; do
    db=bulk_$case
    echo "$case: $rows rows..." >&2
    {
        echo "CREATE DATABASE $db; USE $db;"
        echo "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, a INT NOT NULL, s VARCHAR(200) NOT NULL,"
        echo "  d DATETIME NOT NULL, n DECIMAL(10,2) NULL) ENGINE=InnoDB;"
        [ "$case" = trigger ] &&
            echo "CREATE TRIGGER t_bu BEFORE UPDATE ON t FOR EACH ROW SET NEW.n = OLD.n + 1;"
        echo "INSERT INTO t SELECT seq, seq % 1000, CONCAT('row ', seq, ' ', MD5(seq)),"
        echo "  '2024-01-01 00:00:00' + INTERVAL seq MINUTE, IF(seq % 5 = 0, NULL, seq / 100)"
        echo "  FROM seq_1_to_$rows;"
    } | src
    inc=$(make_task --type 0 --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" \
        --database "$db" --output-folder "$dir/chain-$case" --backup-type incremental)
    "$bin" run-task --data-folder "$data" --id "$inc" >/dev/null
    # The fragment reads the log by whole seconds of server time: the job keeps clear of the
    # seconds at its ends.
    sleep 1.2
    start_file=$(src -N -e "SHOW MASTER STATUS" | cut -f 1)
    start_pos=$(src -N -e "SHOW MASTER STATUS" | cut -f 2)
    awk -v n="$rows" -v step="$step" -v db="$db" 'BEGIN {
        print "SET SESSION binlog_format = ROW; USE " db ";"
        for (i = 0; i < 100; i++)
            printf "UPDATE t SET a = a + 1, s = CONCAT(s, '\''x'\'') WHERE id BETWEEN %d AND %d;\n",
                i * step + 1, (i + 1) * step
        printf "DELETE FROM t WHERE id > %d;\n", n / 2
    }' | src
    end_pos=$(src -N -e "SHOW MASTER STATUS" | cut -f 2)
    sleep 1.2
    "$bin" run-task --data-folder "$data" --id "$inc" >/dev/null
    chain=("$dir/chain-$case"/*/*.sql)
    [ "${#chain[@]}" = 2 ] || { echo "expected a full backup and a fragment: ${chain[*]}" >&2; exit 1; }
    full=${chain[0]} fragment=${chain[1]}
    case $full in *_inc[0-9]*) full=${chain[1]} fragment=${chain[0]} ;; esac
    full_sql[$case]=$full
    # The full backup's header, one statement that does nothing and its last line (the mark of
    # a complete file): the chain stays whole, and the restore runs the fragment.
    mkdir -p "$dir/stub-$case"
    { awk '!/^--/ && NF {exit} {print}' "$full"; echo 'DO 0;'; tail -n 1 "$full"; } \
        >"$dir/stub-$case/$(basename "$full")"
    cp "$fragment" "$dir/stub-$case/"
    fragment_id[$case]=$(make_task --type 3 --dest-host 127.0.0.1 --dest-port "$BENCH2_PORT" \
        --dest-user "$BENCH2_USER" --source-file "$dir/stub-$case/$(basename "$full")" \
        --source-file "$dir/stub-$case/$(basename "$fragment")")
    binlog_sql[$case]=$dir/binlog-$case.sql
    mariadb-binlog --start-position="$start_pos" --stop-position="$end_pos" \
        --result-file="${binlog_sql[$case]}" "$server/binlog/$start_file"
    printf '%s: fragment %s MB, mariadb-binlog output %s MB\n' "$case" \
        "$(( $(stat -c %s "$fragment") / 1000000 ))" \
        "$(( $(stat -c %s "${binlog_sql[$case]}") / 1000000 ))" >&2
done
sync

run_tool() {  # run_tool CASE TOOL -> one measurement
    local case=$1 tool=$2 db=bulk_$1 exe=$bin line
    dst -e "DROP DATABASE IF EXISTS $db"
    dst <"${full_sql[$case]}"
    case $tool in
        fragment | baseline)
            [ "$tool" = baseline ] && exe=$baseline
            # shellcheck disable=SC2046
            line=$(bench_time "$dir/none" "$exe" run-task --data-folder "$data" \
                --id "${fragment_id[$case]}") ;;
        binlog)
            line=$(bench_time "$dir/none" bash -c 'mariadb --defaults-file="$1" "${@:3}" <"$2"' _ \
                "$dir/client2.cnf" "${binlog_sql[$case]}" "${dest_tcp[@]}") ;;
    esac
    if [ "$(checksum src "$db")" != "$(checksum dst "$db")" ]; then
        echo "$case $tool: the destination differs from the source" >&2
        exit 1
    fi
    echo "$line"
}

tools=(fragment binlog)
[ -n "$baseline" ] && tools+=(baseline)
declare -A best all
for _ in $(seq 1 "$runs"); do
    for case in plain trigger; do
        for tool in "${tools[@]}"; do
            line=$(run_tool "$case" "$tool") || exit 1
            echo "  $case $tool: $line" >&2
            key=$case-$tool
            all[$key]+="$line"$'\n'
            if [ -z "${best[$key]:-}" ] ||
                awk -v a="${line%% *}" -v b="${best[$key]%% *}" 'BEGIN {exit !(a < b)}'; then
                best[$key]=$line
            fi
        done
    done
done

median() {  # median KEY -> the median wall time over the runs
    printf '%s' "${all[$1]}" | awk '{print $1}' | sort -g |
        awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
printf '%-28s %9s %9s %12s\n' tool "wall s" "CPU s" "peak RSS MB"
for case in plain trigger; do
    for tool in "${tools[@]}"; do
        read -r wall cpu rss _ <<<"${best[$case-$tool]}"
        printf '%-28s %9.2f %9.2f %12.1f\n' "$case $tool" "$wall" "$cpu" \
            "$(echo "$rss / 1024" | bc -l)"
    done
done
for case in plain trigger; do
    for tool in fragment ${baseline:+baseline}; do
        read -r ow _ _ _ <<<"${best[$case-$tool]}"
        read -r pw _ _ _ <<<"${best[$case-binlog]}"
        printf 'ratio %-8s %-9s / binlog client: wall %.2f (medians %.2f)\n' "$case" "$tool" \
            "$(echo "$ow / $pw" | bc -l)" \
            "$(echo "$(median "$case-$tool") / $(median "$case-binlog")" | bc -l)"
    done
done
