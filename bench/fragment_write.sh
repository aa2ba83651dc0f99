#!/usr/bin/env bash
# Writing a fragment: an incremental backup task's run that converts an application's row
# changes from the binary log into its fragment, against `mariadb-binlog --verbose` (which
# decodes every row to text too) on the same log positions, timed side by side in one run.
#
#   bench/fragment_write.sh [ROWS [CHANGES]]
#
# A private MariaDB server (in /tmp/brisklyn-fragment-write-bench, override with
# BRISKLYN_BENCH_DIR) holds database `bench` of about ROWS rows (default 1000000) in four
# tables, every common type group among their columns: `orders` (nine tenths of ROWS, the
# shape of bench_orders_sql in bench/common.sh), `customers` (ROWS / 20, a latin1 column),
# `docs` (ROWS / 200 rows of a 4 KB blob and a text) and `eventlog` (the rest: temporal, SET,
# unsigned, CHAR and BINARY columns). `customers` and `docs` have BEFORE UPDATE triggers.
# An incremental backup task makes its full backup (untimed); then CHANGES (default 100000) row
# changes in ROW format, in statements of 100 rows and transactions of up to five statements:
# 30 % INSERT and 30 % UPDATE of orders, 9 % UPDATE of customers, 1 % UPDATE of docs, 20 %
# DELETE and 10 % INSERT of eventlog. The task's data folder and output folder are kept, and
# in turn for BRISKLYN_BENCH_RUNS (5) rounds, each from that kept state (copied back and
# written out to the disk before the timed run):
#
#   ours            brisklyn-bench run-task of the incremental task: the whole run that writes
#                   the fragment (start-up, connection, run log included);
#   baseline        the same with BRISKLYN_BENCH_BASELINE (a brisklyn-bench built from an older
#                   commit), when set;
#   mariadb-binlog -v  --read-from-remote-server over TCP, the same positions, --verbose;
#   mariadb-binlog  the same without --verbose (base64 only).
#
# Then, as many rounds, a run of ours and of the baseline with nothing to write: the task runs
# again from the state a run of ours left, with no change since (a run's fixed cost).
#
# It prints each tool's median and best wall time, CPU time, peak resident memory and output
# size (the runs with nothing to write as "(idle)"), with a baseline the median of the rounds'
# differences between ours and it, then our ratios to `mariadb-binlog -v`: wall time (medians)
# and bytes.
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR,
# BRISKLYN_BENCH_RUNS (5), BRISKLYN_BENCH_BASELINE, BRISKLYN_BENCH_PROFILE (a file: one more
# run of ours recorded there by `perf record --call-graph dwarf`), BRISKLYN_BENCH_LEAVE_OUT
# (tables of `bench` the task's selection leaves out, separated by blanks: their changes are
# not in the fragment, while mariadb-binlog still writes them), BRISKLYN_BENCH_EXTRA_TABLES
# (default 0: tables of two columns made beforehand in databases `extra_NN` of 1,000 each, every
# tenth with a foreign key to the one before it, so that the server holds more tables than the
# task reads, as servers of many applications do).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-fragment-write-bench}
runs=${BRISKLYN_BENCH_RUNS:-5}
baseline=${BRISKLYN_BENCH_BASELINE:-}
leave_out=()
for table in ${BRISKLYN_BENCH_LEAVE_OUT:-}; do leave_out+=(--leave-out "$table"); done
profile=${BRISKLYN_BENCH_PROFILE:-}
extra_tables=${BRISKLYN_BENCH_EXTRA_TABLES:-0}
rows=${1:-1000000}
changes=${2:-100000}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rm -rf "$dir"
bench_start
export BRISKLYN_DATA_PASSWORD=bench-data-folder
data=$dir/data
chain=$dir/chain
statements=$((changes / 100))
orders=$((rows * 9 / 10))
docs=$((rows / 200))
events=$((rows - orders - rows / 20 - docs))

echo "generating $rows rows..." >&2
{ bench_orders_sql "$orders"
cat <<SQL
CREATE TABLE docs (id INT NOT NULL PRIMARY KEY, title VARCHAR(120) NOT NULL,
  revision INT UNSIGNED NOT NULL, body BLOB NOT NULL, summary TEXT NULL) ENGINE=InnoDB;
INSERT INTO docs SELECT seq, CONCAT('Document ', seq), 1,
  UNHEX(REPEAT(SHA2(seq, 512), 32)), REPEAT(CONCAT('Line ', seq, ' of the summary. '), 40)
  FROM seq_1_to_$docs;
CREATE TABLE eventlog (id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  at TIMESTAMP(3) NOT NULL, took TIME(2) NULL, year YEAR NOT NULL,
  level SET('debug','info','warn','error') NOT NULL, attempt TINYINT UNSIGNED NOT NULL,
  code CHAR(8) NOT NULL, digest BINARY(16) NOT NULL, source VARCHAR(64) NOT NULL,
  message VARCHAR(255) NOT NULL) ENGINE=InnoDB;
INSERT INTO eventlog SELECT seq, TIMESTAMP'2024-01-01 00:00:00' + INTERVAL seq * 1.5 SECOND,
  IF(seq % 7 = 0, NULL, SEC_TO_TIME(seq % 5000 / 100)), 2000 + seq % 30,
  ELT(seq % 4 + 1, 'debug', 'info', 'info,warn', 'error'), seq % 250, LEFT(MD5(seq), 8),
  UNHEX(MD5(seq)), CONCAT('worker-', seq % 16, '.example.com'),
  CONCAT('Job ', seq, ' finished after ', seq % 97, ' steps: "ok"')
  FROM seq_1_to_$events;
DELIMITER ;;
CREATE TRIGGER customers_bu BEFORE UPDATE ON customers FOR EACH ROW
  SET NEW.email = LOWER(NEW.email);;
CREATE TRIGGER docs_bu BEFORE UPDATE ON docs FOR EACH ROW SET NEW.title = TRIM(NEW.title);;
DELIMITER ;
SQL
} | src

if [ "$extra_tables" -gt 0 ]; then
    echo "making $extra_tables more tables..." >&2
    awk -v n="$extra_tables" 'BEGIN {
        print "SET SESSION sql_log_bin = 0;"
        for (i = 0; i < n; i++) {
            if (i % 1000 == 0) printf "CREATE DATABASE extra_%02d; USE extra_%02d;\n", i / 1000, i / 1000
            if (i % 10 == 9)
                printf "CREATE TABLE t%d (id INT PRIMARY KEY, v INT, FOREIGN KEY (v) REFERENCES t%d (id)) ENGINE=InnoDB;\n", i, i - 1
            else
                printf "CREATE TABLE t%d (id INT PRIMARY KEY, v INT) ENGINE=InnoDB;\n", i
        }
    }' | src
fi

# The application's changes: statements of 100 rows, five to a transaction.
workload() {
    awk -v statements="$statements" -v orders="$orders" -v customers=$((rows / 20)) \
        -v docs="$docs" -v events="$events" 'BEGIN {
        print "SET SESSION binlog_format = ROW; USE bench;"
        ins = orders; upd = 0; cus = 0; doc = 0; del = 0; evt = events
        for (i = 0; i < statements; i++) {
            if (i % 5 == 0) print "START TRANSACTION;"
            k = i % 100
            if (k < 30) {
                printf "INSERT INTO orders SELECT seq, seq %% 49999 + 1, seq %% 100000 / 100, CAST(seq AS SIGNED) %% 500 - 250, seq / 7, seq / 3, TIMESTAMP'\''2024-01-01 00:00:00'\'' + INTERVAL seq SECOND, DATE'\''2024-01-01'\'' + INTERVAL seq %% 300 DAY, ELT(seq %% 4 + 1, '\''new'\'', '\''paid'\'', '\''shipped'\'', '\''returned'\''), seq %% 2, CONCAT('\''Order '\'', seq, IF(seq %% 3 = 0, '\'' für Jürgen'\'', '\'' standard delivery'\''), '\'' '\'', LEFT(MD5(seq), 12)), IF(seq %% 4 = 2, NULL, CONCAT('\''Call before delivery, ref '\'', seq)), UNHEX(SHA2(seq, 256)) FROM seq_%d_to_%d;\n", ins + 1, ins + 100
                ins += 100
            } else if (k < 60) {
                printf "UPDATE orders SET amount = amount + 1, status = '\''paid'\'', note = CONCAT(LEFT(note, 150), '\'' *'\''), created = created + INTERVAL 1 SECOND WHERE id BETWEEN %d AND %d;\n", upd + 1, upd + 100
                upd = (upd + 100) % (orders - 100)
            } else if (k < 69) {
                printf "UPDATE customers SET email = CONCAT('\''User'\'', id, '\''@Example.org'\''), city = '\''Leeds'\'' WHERE id BETWEEN %d AND %d;\n", cus + 1, cus + 100
                cus = (cus + 100) % (customers - 100)
            } else if (k < 70) {
                printf "UPDATE docs SET revision = revision + 1, title = CONCAT(title, '\'' (rev)'\'') WHERE id BETWEEN %d AND %d;\n", doc + 1, doc + 100
                doc = (doc + 100) % (docs - 100)
            } else if (k < 90) {
                printf "DELETE FROM eventlog WHERE id BETWEEN %d AND %d;\n", del + 1, del + 100
                del += 100
            } else {
                printf "INSERT INTO eventlog SELECT seq, TIMESTAMP'\''2025-01-01 00:00:00'\'' + INTERVAL seq SECOND, SEC_TO_TIME(seq %% 900 / 10), 2025, '\''info'\'', seq %% 3, LEFT(SHA1(seq), 8), UNHEX(MD5(seq)), '\''scheduler.example.com'\'', CONCAT('\''Run '\'', seq, '\'' started'\'') FROM seq_%d_to_%d;\n", evt + 1, evt + 100
                evt += 100
            }
            if (i % 5 == 4 || i == statements - 1) print "COMMIT;"
        }
    }'
}

inc=$("$bin" make-task --data-folder "$data" --type 0 --host 127.0.0.1 --port "$BENCH_PORT" \
    --user "$BENCH_USER" --database bench ${leave_out[@]+"${leave_out[@]}"} --output-folder "$chain" \
    --backup-type incremental)
echo "full backup..." >&2
"$bin" run-task --data-folder "$data" --id "$inc" >/dev/null
# The task reads the log by whole seconds of server time: the changes keep clear of the
# seconds at their ends.
sleep 1.2
read -r log_file start_pos _ < <(src -N -e "SHOW MASTER STATUS")
echo "$changes row changes..." >&2
workload | src
read -r end_file end_pos _ < <(src -N -e "SHOW MASTER STATUS")
[ "$log_file" = "$end_file" ] || { echo "the changes span two log files" >&2; exit 1; }
sleep 1.2
cp -a "$data" "$dir/kept.data"
cp -a "$chain" "$dir/kept.chain"

restore_state() {  # restore_state KEPT -> the data and output folders as KEPT.data, KEPT.chain
    rm -rf "$data" "$chain"
    cp -a "$1.data" "$data"
    cp -a "$1.chain" "$chain"
    # The copy's pages (the full backup's file alone is hundreds of MB) are written out before
    # the timed run: the run's own synced writes would queue behind them otherwise, a cost of
    # this benchmark's copying, not of the run.
    sync
}
fragment_run() {  # fragment_run EXE TOOL -> one measurement of the task's run from the kept state
    restore_state "$dir/kept"
    local line fragment
    touch "$dir/before-run"
    line=$(bench_time "$dir/none" "$1" run-task --data-folder "$data" --id "$inc") || exit 1
    fragment=$(find "$chain" -name '*.sql' -newer "$dir/before-run" | head -n 1)
    [ -n "$fragment" ] || { echo "the run wrote no fragment" >&2; exit 1; }
    cp "$fragment" "$dir/fragment-$2.sql"
    echo "${line% *} $(stat -c %s "$fragment")"
}
peer_run() {  # peer_run OUT [OPTION] -> one measurement of mariadb-binlog on the same positions
    bench_time "$1" mariadb-binlog --defaults-file="$cnf" --read-from-remote-server \
        --protocol=TCP --host=127.0.0.1 --port="$BENCH_PORT" --user="$BENCH_USER" \
        --start-position="$start_pos" --stop-position="$end_pos" --result-file="$1" \
        ${2:+"$2"} "$log_file"
}

tools=(ours)
[ -n "$baseline" ] && tools+=(baseline)
tools+=("mariadb-binlog -v" mariadb-binlog)
declare -A all
for round in $(seq 1 "$runs"); do
    for tool in "${tools[@]}"; do
        case $tool in
            ours) line=$(fragment_run "$bin" ours) ;;
            baseline) line=$(fragment_run "$baseline" baseline) ;;
            "mariadb-binlog -v") line=$(peer_run "$dir/binlog-v.sql" -v) ;;
            *) line=$(peer_run "$dir/binlog.sql") ;;
        esac
        echo "  round $round, $tool: $line" >&2
        all[$tool]+="$line"$'\n'
    done
done

# A run with nothing to write: from the state a run of ours left, the task runs again with no
# change since (the fixed cost of a run: start, connections, run log, history, task list).
restore_state "$dir/kept"
"$bin" run-task --data-folder "$data" --id "$inc" >/dev/null
cp -a "$data" "$dir/idle.data"
cp -a "$chain" "$dir/idle.chain"
idle_tools=(ours)
[ -n "$baseline" ] && idle_tools+=(baseline)
declare -A idle
for round in $(seq 1 "$runs"); do
    for tool in "${idle_tools[@]}"; do
        exe=$bin
        [ "$tool" = baseline ] && exe=$baseline
        restore_state "$dir/idle"
        # The wall time in milliseconds, taken around the run alone (/usr/bin/time's
        # hundredths are too coarse for a run this short; bench_time's own work would count).
        started=$EPOCHREALTIME
        /usr/bin/time -f '%U %S %M' -o "$dir/time.txt" "$exe" run-task --data-folder "$data" \
            --id "$inc" >/dev/null 2>"$dir/idle.txt" || { cat "$dir/idle.txt" >&2; exit 1; }
        ended=$EPOCHREALTIME
        line="$(echo "($ended - $started) * 1000" | bc -l) $(awk '{print $1 + $2, $3}' "$dir/time.txt") 0"
        echo "  round $round, $tool, nothing to write: $line (wall in ms)" >&2
        idle[$tool]+="$line"$'\n'
    done
done

if [ -n "$profile" ]; then
    # One more run of ours, recorded by perf for a look at where its time goes.
    restore_state "$dir/kept"
    perf record -F 1000 --call-graph dwarf,16384 -o "$profile" "$bin" run-task --data-folder "$data" --id "$inc" \
        >/dev/null 2>&1
fi

median() {  # median TOOL FIELD -> the median of that field over the runs
    printf '%s' "${all[$1]}" | awk -v f="$2" '{print $f}' | sort -g |
        awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
printf '%-18s %9s %9s %9s %12s %10s\n' tool "median s" "best s" "CPU s" "peak RSS MB" "output MB"
for tool in "${tools[@]}"; do
    printf '%-18s %9.2f %9.2f %9.2f %12.1f %10.1f\n' "$tool" "$(median "$tool" 1)" \
        "$(printf '%s' "${all[$tool]}" | awk '{print $1}' | sort -g | head -n 1)" \
        "$(median "$tool" 2)" "$(echo "$(median "$tool" 3) / 1024" | bc -l)" \
        "$(echo "$(median "$tool" 4) / 1000000" | bc -l)"
done
for tool in "${idle_tools[@]}"; do
    all["$tool, nothing to write"]=${idle[$tool]}
    printf '%-18s %9.3f %9.3f %9.2f %12.1f\n' "$tool (idle)" \
        "$(echo "$(median "$tool, nothing to write" 1) / 1000" | bc -l)" \
        "$(echo "$(printf '%s' "${idle[$tool]}" | awk '{print $1}' | sort -g | head -n 1) / 1000" | bc -l)" \
        "$(median "$tool, nothing to write" 2)" \
        "$(echo "$(median "$tool, nothing to write" 3) / 1024" | bc -l)"
done
if [ -n "$baseline" ]; then
    # Each round ran ours and the baseline in turn from the same state: the median of the
    # rounds' differences is steadier than the difference of the medians on a busy machine.
    paired() {  # paired TOOL TOOL2 -> the median of (TOOL - TOOL2) over the rounds, field 1
        paste -d' ' <(printf '%s' "$1" | awk '{print $1}') <(printf '%s' "$2" | awk '{print $1}') |
            awk '{print $1 - $2}' | sort -g |
            awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
    }
    printf 'paired, ours - baseline (median of the rounds): writing %+.3f s, nothing to write %+.1f ms\n' \
        "$(paired "${all[ours]}" "${all[baseline]}")" "$(paired "${idle[ours]}" "${idle[baseline]}")"
fi
for tool in ours ${baseline:+baseline}; do
    printf 'ratio %-8s / mariadb-binlog -v: wall %.2f (medians), bytes %.2f\n' "$tool" \
        "$(echo "$(median "$tool" 1) / $(median "mariadb-binlog -v" 1)" | bc -l)" \
        "$(echo "$(median "$tool" 4) / $(median "mariadb-binlog -v" 4)" | bc -l)"
done
