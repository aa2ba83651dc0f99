#!/usr/bin/env bash
# Full-backup benchmark: a reproducible data set on a private MariaDB server, then, in one run
# and in turn, our full backup (brisklyn-bench full), mariadb-dump, and a plain SELECT * of every
# table into /dev/null through the mariadb client (what the server can deliver at best), each
# timed with /usr/bin/time -v.
#
#   bench/full.sh [ROWS]
#
# ROWS (default 1000000) rows in the main table `orders` (about 380 bytes of dump each: ints, a
# decimal, a double, a float, dates, an enum, a bit, utf8mb4 text with accents, emoji and quotes, a
# nullable text, a 64-byte blob, NULLs in every fourth row), plus `customers` (ROWS / 20 rows,
# latin1 and utf8mb4 columns) and `docs` (ROWS / 500 rows of a 16 KB blob and a 4 KB text), a
# view, a trigger, a function, a procedure and an event. A second database holds a tenth of
# `orders`, so that our peak memory on both shows whether it grows with the table.
# It prints, per tool, the best wall time of BRISKLYN_BENCH_RUNS (3) runs with its CPU time,
# peak resident memory and output size, then our ratios to each peer.
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench), BRISKLYN_BENCH_DIR
# (server and outputs, default /tmp/brisklyn-full-bench), BRISKLYN_BENCH_RUNS (3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-full-bench}
runs=${BRISKLYN_BENCH_RUNS:-3}
rows=${1:-1000000}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_start
sql() { mariadb --no-defaults --default-character-set=utf8mb4 --socket="$BENCH_SOCKET" -uroot "$@"; }

echo "generating $rows rows..." >&2
{ bench_orders_sql "$rows"
cat <<SQL
CREATE TABLE docs (id INT NOT NULL PRIMARY KEY, body MEDIUMBLOB NOT NULL, summary TEXT NOT NULL)
  ENGINE=InnoDB;
INSERT INTO docs
SELECT seq, UNHEX(REPEAT(SHA2(seq, 512), 128)), REPEAT(CONCAT('Résumé ', seq, ' — '), 256)
FROM seq_1_to_$(( rows / 500 ));
CREATE VIEW big_orders AS SELECT o.id, o.amount, c.name FROM orders o JOIN customers c
  ON c.id = o.customer WHERE o.amount > 9000;
CREATE FUNCTION net(amount DECIMAL(12,2)) RETURNS DECIMAL(12,2) DETERMINISTIC
  RETURN amount * 0.8;
CREATE PROCEDURE customer_total(IN c INT) SELECT SUM(amount) FROM orders WHERE customer = c;
CREATE TRIGGER orders_note BEFORE INSERT ON orders FOR EACH ROW
  SET NEW.note = IF(NEW.note = '', 'none', NEW.note);
CREATE EVENT nightly ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM orders WHERE qty < -1000;
CREATE DATABASE bench_tenth CHARACTER SET utf8mb4;
CREATE TABLE bench_tenth.orders LIKE bench.orders;
INSERT INTO bench_tenth.orders SELECT * FROM bench.orders WHERE id <= $(( rows / 10 ));
SQL
} | sql
tables=$(sql -N -e "SELECT GROUP_CONCAT(CONCAT('SELECT * FROM bench.', TABLE_NAME) SEPARATOR ';')
                    FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'bench'
                    AND TABLE_TYPE = 'BASE TABLE'")

connection=(--protocol=TCP --host=127.0.0.1 --port="$BENCH_PORT" --user="$BENCH_USER")
run_tool() {  # run_tool NAME -> one measurement
    case $1 in
        ours) bench_time "$dir/ours.sql" "$bin" full --host 127.0.0.1 --port "$BENCH_PORT" \
                  --user "$BENCH_USER" --database bench --out "$dir/ours.sql" ;;
        ours-tenth) bench_time "$dir/ours-tenth.sql" "$bin" full --host 127.0.0.1 \
                  --port "$BENCH_PORT" --user "$BENCH_USER" --database bench_tenth \
                  --out "$dir/ours-tenth.sql" ;;
        mariadb-dump) bench_time "$dir/theirs.sql" mariadb-dump --defaults-file="$cnf" \
                  "${connection[@]}" --single-transaction --hex-blob --routines --events \
                  --triggers --result-file="$dir/theirs.sql" --databases bench ;;
        select) bench_time "$dir/none" mariadb --defaults-file="$cnf" "${connection[@]}" --quick \
                  --batch --skip-column-names -e "$tables" ;;
    esac
}

tools=(ours mariadb-dump select ours-tenth)
declare -A best
for _ in $(seq 1 "$runs"); do
    for tool in "${tools[@]}"; do  # in turn, so that every tool meets the same cache state
        line=$(run_tool "$tool")
        bench_keep_best "$tool" "$line"
    done
done

printf '%-22s %9s %9s %12s %10s\n' tool "wall s" "CPU s" "peak RSS MB" "output MB"
for tool in "${tools[@]}"; do
    read -r wall cpu rss bytes <<<"${best[$tool]}"
    name=$tool
    [ "$tool" = select ] && name="SELECT * (client)"
    [ "$tool" = ours-tenth ] && name="ours, a tenth"
    printf '%-22s %9.2f %9.2f %12.1f %10.1f\n' "$name" "$wall" "$cpu" \
        "$(echo "$rss / 1024" | bc -l)" "$(echo "$bytes / 1000000" | bc -l)"
done
read -r ow oc orss _ <<<"${best[ours]}"
for peer in mariadb-dump select; do
    read -r pw pc prss _ <<<"${best[$peer]}"
    printf 'ratio ours/%-12s wall %.2f, CPU %.2f, peak RSS %.2f\n' "$peer:" \
        "$(echo "$ow / $pw" | bc -l)" "$(echo "$oc / $pc" | bc -l)" \
        "$(echo "$orss / $prss" | bc -l)"
done
