#!/usr/bin/env bash
# Bulk row changes in a fragment: two private MariaDB servers (source and destination, binary
# log on), a table of ROWS rows on the source caught by an incremental backup task (its full
# backup before, its fragment after) while a batch job changes it in ROW format:
#
#   100 UPDATEs, each of ROWS / 100 rows ("UPDATE t SET a = a + 1, s = CONCAT(s, 'x')
#   WHERE id BETWEEN ..."), then one DELETE of the upper half of the rows.
#
# The job runs twice, on a table without triggers (`plain`) and on one with a one-line BEFORE
# UPDATE trigger (`trigger`). A third case (`app`) is an application's batch job: ROWS row
# changes in statements of 500 to 1,000 rows on two tables whose triggers write two others
# (an AFTER UPDATE trigger of `account` logs each change into `audit`, an AUTO_INCREMENT table,
# and counts it into its group's row of `summary`; AFTER INSERT and AFTER DELETE triggers of
# `orders` log into `audit`), in turn: UPDATE account ... WHERE id BETWEEN, INSERT INTO orders
# ... SELECT, UPDATE orders ... WHERE id BETWEEN, DELETE FROM orders WHERE id BETWEEN. A fourth
# (`events`) is an application's event table without triggers, found by time as well as by its
# key (KEY k_ts): a table of ROWS rows, then ROWS / 5 row changes in statements of 200 to 300
# rows, in turn: INSERT ... SELECT of new events, UPDATE ... WHERE ts BETWEEN (a window in the
# middle of the table), DELETE ... WHERE ts < (the oldest events purged). Each case has a chain
# of its own. For each case, in one run, the
# destination first holds the state of the full backup (restored untimed, its pages written out
# before the clock starts: bench_settle), then:
#
#   fragment  our restore task of the fragment (behind a copy of its full backup's file that
#             holds the header only, so that the chain is whole and nothing else runs);
#   binlog    the mariadb client replaying mariadb-binlog's output of the same range.
#
# After each run the destination's tables are compared with the source's (CHECKSUM TABLE): a
# difference ends the script. It prints the best wall time of BRISKLYN_BENCH_RUNS (3) runs of
# each with its CPU time and peak resident memory, the file sizes, and our ratios to the peer
# (best runs and medians, then round by round: ours against the client's run of the same
# round, which met the same moment of the machine's disk).
#
#   bench/bulk.sh [ROWS]      (default 100000)
#
# Two more cases, not run by default, end the plain job with one ALTER TABLE of `t`: `altered`
# adds a column after the others (the rows before it keep the forms of a table the source still
# describes), `reshaped` moves a column (the rows before it go in the forms that find their
# columns by position on the destination).
#
# BRISKLYN_BENCH_CASES picks the cases (default "plain trigger app events"),
# BRISKLYN_BENCH_ROW_METADATA the source's binlog_row_metadata (default the server's: NO_LOG on
# MariaDB; FULL logs the columns' names and the primary key).
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR
# (servers and outputs, default /tmp/brisklyn-bulk-bench), BRISKLYN_BENCH_RUNS (3),
# BRISKLYN_BENCH_FLUSH (the destination's innodb_flush_log_at_trx_commit, default 1),
# BRISKLYN_BENCH_BASELINE (another brisklyn-bench executable, one built from an older commit:
# its restore of the same fragment is measured in the same run as "baseline"; the fragment is
# the one this build wrote, or with BRISKLYN_BENCH_BASELINE_WRITES=1 one the baseline wrote of
# the same changes, by a chain of its own).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-bulk-bench}
runs=${BRISKLYN_BENCH_RUNS:-3}
flush=${BRISKLYN_BENCH_FLUSH:-1}
baseline=${BRISKLYN_BENCH_BASELINE:-}
baseline_writes=${BRISKLYN_BENCH_BASELINE_WRITES:-0}
rows=${1:-100000}
step=$((rows / 100))
read -r -a cases <<<"${BRISKLYN_BENCH_CASES:-plain trigger app events}"

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rm -rf "$dir"
bench_start_two
dst -e "SET GLOBAL innodb_flush_log_at_trx_commit = $flush"
[ -n "${BRISKLYN_BENCH_ROW_METADATA:-}" ] &&
    src -e "SET GLOBAL binlog_row_metadata = ${BRISKLYN_BENCH_ROW_METADATA}"
make_task() { "$bin" make-task --data-folder "$data" "$@"; }
checksum() {  # checksum CLIENT CASE -> the checksums of the case's tables
    local tables=t
    [ "$2" = app ] && tables="account, orders, audit, summary"
    $1 -N -D "bulk_$2" -e "CHECKSUM TABLE $tables"
}

# The application's tables: `account` and `orders` of ROWS / 2 rows, `summary` of 20 groups.
app_tables() {
    local half=$((rows / 2))
    cat <<SQL
CREATE DATABASE bulk_app; USE bulk_app;
CREATE TABLE account (id INT NOT NULL PRIMARY KEY, grp INT NOT NULL,
  balance DECIMAL(14,2) NOT NULL, status VARCHAR(20) NOT NULL, note VARCHAR(100) NOT NULL)
  ENGINE=InnoDB;
CREATE TABLE orders (id INT NOT NULL PRIMARY KEY, account INT NOT NULL,
  amount DECIMAL(10,2) NOT NULL, state TINYINT NOT NULL, created DATETIME NOT NULL,
  KEY (account)) ENGINE=InnoDB;
CREATE TABLE audit (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, tbl CHAR(1) NOT NULL,
  row_id INT NOT NULL, old_value DECIMAL(14,2) NULL, new_value DECIMAL(14,2) NULL,
  at DATETIME NOT NULL) ENGINE=InnoDB;
CREATE TABLE summary (grp INT NOT NULL PRIMARY KEY, total DECIMAL(16,2) NOT NULL,
  changes INT NOT NULL) ENGINE=InnoDB;
DELIMITER ;;
CREATE TRIGGER account_au AFTER UPDATE ON account FOR EACH ROW BEGIN
  INSERT INTO audit (tbl, row_id, old_value, new_value, at)
    VALUES ('a', NEW.id, OLD.balance, NEW.balance, NOW());
  UPDATE summary SET total = total + NEW.balance - OLD.balance, changes = changes + 1
    WHERE grp = NEW.grp;
END;;
CREATE TRIGGER orders_ai AFTER INSERT ON orders FOR EACH ROW
  INSERT INTO audit (tbl, row_id, old_value, new_value, at)
    VALUES ('o', NEW.id, NULL, NEW.amount, NOW());;
CREATE TRIGGER orders_ad AFTER DELETE ON orders FOR EACH ROW
  INSERT INTO audit (tbl, row_id, old_value, new_value, at)
    VALUES ('o', OLD.id, OLD.amount, NULL, NOW());;
DELIMITER ;
INSERT INTO summary SELECT seq, 0, 0 FROM seq_0_to_19;
INSERT INTO account SELECT seq, seq % 20, seq * 3 / 7, 'open', CONCAT('account ', MD5(seq))
  FROM seq_1_to_$half;
INSERT INTO orders SELECT seq, seq % $half + 1, seq % 997 / 10, 0,
  '2024-01-01 00:00:00' + INTERVAL seq MINUTE FROM seq_1_to_$half;
SQL
}

# The application's batch job: statements of 500 to 1,000 rows, ROWS rows in all.
app_job() {
    awk -v n="$rows" 'BEGIN {
        half = n / 2
        print "SET SESSION binlog_format = ROW; USE bulk_app;"
        acc = 1; ins = half + 1; upd = n / 4 + 1; del = 1
        for (i = 0; done < n; i++) {
            m = 500 + (i * 137) % 501
            if (done + m > n) m = n - done
            k = i % 4
            if (k == 0) {
                if (acc + m - 1 > half) acc = 1
                printf "UPDATE account SET balance = balance + 1.25, status = '\''batch'\'' WHERE id BETWEEN %d AND %d;\n", acc, acc + m - 1
                acc += m
            } else if (k == 1) {
                printf "INSERT INTO orders (id, account, amount, state, created) SELECT seq, seq %% %d + 1, seq %% 997 / 10, 0, '\''2024-06-01 00:00:00'\'' + INTERVAL seq MINUTE FROM seq_%d_to_%d;\n", half, ins, ins + m - 1
                ins += m
            } else if (k == 2) {
                if (upd + m - 1 > half) upd = n / 4 + 1
                printf "UPDATE orders SET state = state + 1 WHERE id BETWEEN %d AND %d;\n", upd, upd + m - 1
                upd += m
            } else {
                printf "DELETE FROM orders WHERE id BETWEEN %d AND %d;\n", del, del + m - 1
                del += m
            }
            done += m
        }
    }'
}

# The event table's job: ROWS / 5 row changes. An event's time is its id in seconds after the
# start of 2024, so that the windows and the purge find rows by time.
events_tables() {
    cat <<SQL
CREATE DATABASE bulk_events; USE bulk_events;
CREATE TABLE t (id INT NOT NULL PRIMARY KEY, account INT NOT NULL, ts DATETIME NOT NULL,
  kind TINYINT NOT NULL, amount DECIMAL(10,2) NOT NULL, body VARCHAR(200) NOT NULL,
  KEY k_ts (ts), KEY k_account (account)) ENGINE=InnoDB;
INSERT INTO t SELECT seq, seq % 5000, '2024-01-01 00:00:00' + INTERVAL seq SECOND, seq % 4,
  seq % 997 / 10, CONCAT('event ', seq, ' ', MD5(seq)) FROM seq_1_to_$rows;
SQL
}
events_job() {
    awk -v n="$rows" 'BEGIN {
        at = "'\''2024-01-01 00:00:00'\'' + INTERVAL"
        print "SET SESSION binlog_format = ROW; USE bulk_events;"
        ins = n + 1; upd = int(n / 2); purged = 0
        for (i = 0; done < n / 5; i++) {
            m = 200 + (i * 53) % 101
            if (done + m > n / 5) m = n / 5 - done
            k = i % 3
            if (k == 0) {
                printf "INSERT INTO t SELECT seq, seq %% 5000, %s seq SECOND, 0, seq %% 997 / 10, CONCAT('\''event '\'', seq, '\'' '\'', MD5(seq)) FROM seq_%d_to_%d;\n", at, ins, ins + m - 1
                ins += m
            } else if (k == 1) {
                printf "UPDATE t SET kind = kind + 1, amount = amount + 0.5 WHERE ts BETWEEN %s %d SECOND AND %s %d SECOND;\n", at, upd, at, upd + m - 1
                upd += m
            } else {
                printf "DELETE FROM t WHERE ts < %s %d SECOND;\n", at, purged + m + 1
                purged += m
            }
            done += m
        }
    }'
}

# The chain in $1: its full backup and its fragment (`full` and `fragment`).
chain_files() {
    local chain=("$1"/*/*.sql)
    [ "${#chain[@]}" = 2 ] || { echo "expected a full backup and a fragment: ${chain[*]}" >&2; exit 1; }
    full=${chain[0]} fragment=${chain[1]}
    case $full in *_inc[0-9]*) full=${chain[1]} fragment=${chain[0]} ;; esac
}
# The restore task of the chain chain_files read last, from its copy in $1: behind the full
# backup's header, one statement that does nothing and its last line (the mark of a complete
# file), so that the chain stays whole and the restore runs the fragment alone. Prints its id.
stub_restore() {
    mkdir -p "$1"
    { awk '!/^--/ && NF {exit} {print}' "$full"; echo 'DO 0;'; tail -n 1 "$full"; } \
        >"$1/$(basename "$full")"
    cp "$fragment" "$1/"
    make_task --type 3 --dest-host 127.0.0.1 --dest-port "$BENCH2_PORT" \
        --dest-user "$BENCH2_USER" --source-file "$1/$(basename "$full")" \
        --source-file "$1/$(basename "$fragment")"
}

declare -A fragment_id baseline_id binlog_sql full_sql
for case in "${cases[@]}"; do
    db=bulk_$case
    echo "$case: $rows rows..." >&2
    if [ "$case" = app ]; then
        app_tables | src
    elif [ "$case" = events ]; then
        events_tables | src
    else {
        echo "CREATE DATABASE $db; USE $db;"
        echo "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, a INT NOT NULL, s VARCHAR(200) NOT NULL,"
        echo "  d DATETIME NOT NULL, n DECIMAL(10,2) NULL) ENGINE=InnoDB;"
        [ "$case" = trigger ] &&
            echo "CREATE TRIGGER t_bu BEFORE UPDATE ON t FOR EACH ROW SET NEW.n = OLD.n + 1;"
        echo "INSERT INTO t SELECT seq, seq % 1000, CONCAT('row ', seq, ' ', MD5(seq)),"
        echo "  '2024-01-01 00:00:00' + INTERVAL seq MINUTE, IF(seq % 5 = 0, NULL, seq / 100)"
        echo "  FROM seq_1_to_$rows;"
    } | src
    fi
    inc=$(make_task --type 0 --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" \
        --database "$db" --output-folder "$dir/chain-$case" --backup-type incremental)
    "$bin" run-task --data-folder "$data" --id "$inc" >/dev/null
    if [ -n "$baseline" ] && [ "$baseline_writes" = 1 ]; then
        binc=$(make_task --type 0 --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" \
            --database "$db" --output-folder "$dir/chain-$case-baseline" \
            --backup-type incremental)
        "$baseline" run-task --data-folder "$data" --id "$binc" >/dev/null
    fi
    # The fragment reads the log by whole seconds of server time: the job keeps clear of the
    # seconds at its ends.
    sleep 1.2
    start_file=$(src -N -e "SHOW MASTER STATUS" | cut -f 1)
    start_pos=$(src -N -e "SHOW MASTER STATUS" | cut -f 2)
    if [ "$case" = app ]; then
        app_job | src
    elif [ "$case" = events ]; then
        events_job | src
    else
        awk -v n="$rows" -v step="$step" -v db="$db" 'BEGIN {
            print "SET SESSION binlog_format = ROW; USE " db ";"
            for (i = 0; i < 100; i++)
                printf "UPDATE t SET a = a + 1, s = CONCAT(s, '\''x'\'') WHERE id BETWEEN %d AND %d;\n",
                    i * step + 1, (i + 1) * step
            printf "DELETE FROM t WHERE id > %d;\n", n / 2
        }' | src
        [ "$case" = altered ] && echo "USE $db; ALTER TABLE t ADD COLUMN z INT NULL;" | src
        [ "$case" = reshaped ] && echo "USE $db; ALTER TABLE t MODIFY s VARCHAR(200) NOT NULL AFTER n;" | src
    fi
    end_pos=$(src -N -e "SHOW MASTER STATUS" | cut -f 2)
    sleep 1.2
    "$bin" run-task --data-folder "$data" --id "$inc" >/dev/null
    if [ -n "$baseline" ] && [ "$baseline_writes" = 1 ]; then
        "$baseline" run-task --data-folder "$data" --id "$binc" >/dev/null
        chain_files "$dir/chain-$case-baseline"
        baseline_id[$case]=$(stub_restore "$dir/stub-$case-baseline")
        printf '%s: the baseline'\''s fragment %s MB\n' "$case" \
            "$(( $(stat -c %s "$fragment") / 1000000 ))" >&2
    fi
    chain_files "$dir/chain-$case"
    fragment_id[$case]=$(stub_restore "$dir/stub-$case")
    full_sql[$case]=$full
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
    bench_settle
    case $tool in
        fragment | baseline)
            local id=${fragment_id[$case]}
            if [ "$tool" = baseline ]; then
                exe=$baseline
                id=${baseline_id[$case]:-$id}
            fi
            line=$(bench_time "$dir/none" "$exe" run-task --data-folder "$data" --id "$id") ;;
        binlog)
            line=$(bench_time "$dir/none" bash -c 'mariadb --defaults-file="$1" "${@:3}" <"$2"' _ \
                "$dir/client2.cnf" "${binlog_sql[$case]}" "${dest_tcp[@]}") ;;
    esac
    if [ "$(checksum src "$case")" != "$(checksum dst "$case")" ]; then
        echo "$case $tool: the destination differs from the source" >&2
        exit 1
    fi
    echo "$line"
}

tools=(fragment binlog)
[ -n "$baseline" ] && tools+=(baseline)
declare -A best all
for _ in $(seq 1 "$runs"); do
    for case in "${cases[@]}"; do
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
printf '%s rows, innodb_flush_log_at_trx_commit=%s on the destination\n' "$rows" "$flush"
printf '%-28s %9s %9s %12s\n' tool "wall s" "CPU s" "peak RSS MB"
for case in "${cases[@]}"; do
    for tool in "${tools[@]}"; do
        read -r wall cpu rss _ <<<"${best[$case-$tool]}"
        printf '%-28s %9.2f %9.2f %12.1f\n' "$case $tool" "$wall" "$cpu" \
            "$(echo "$rss / 1024" | bc -l)"
    done
done
for case in "${cases[@]}"; do
    for tool in fragment ${baseline:+baseline}; do
        read -r ow _ _ _ <<<"${best[$case-$tool]}"
        read -r pw _ _ _ <<<"${best[$case-binlog]}"
        printf 'ratio %-8s %-9s / binlog client: wall %.2f (medians %.2f)\n' "$case" "$tool" \
            "$(echo "$ow / $pw" | bc -l)" \
            "$(echo "$(median "$case-$tool") / $(median "$case-binlog")" | bc -l)"
    done
done
for case in "${cases[@]}"; do
    for tool in fragment ${baseline:+baseline}; do
        printf 'rounds %-7s %-9s / binlog client:' "$case" "$tool"
        paste -d ' ' <(printf '%s' "${all[$case-$tool]}" | cut -d ' ' -f 1) \
            <(printf '%s' "${all[$case-binlog]}" | cut -d ' ' -f 1) |
            awk '{r = $1 / $2; printf " %.2f", r; if (r > top) top = r}
                 END {printf " (highest %.2f)\n", top}'
    done
done
