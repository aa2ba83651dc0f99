#!/usr/bin/env bash
# Binary-log conversion benchmark: writes a binary log on a private MariaDB server and converts
# its files with "brisklyn-bench binlog-file" and with the peer mariadb-binlog, printing the
# time, the peak memory and the output size of each.
#
#   bench/binlog_file.sh [ROWS]
#
# ROWS (default 1000000) rows are inserted in ROW format into a table of common column types,
# a third of them updated and a fifth deleted. Environment: BRISKLYN_BENCH_BUILD (build folder,
# default build-bench), BRISKLYN_BENCH_DIR (server and outputs, default
# /tmp/brisklyn-binlog-bench), BRISKLYN_BENCH_BASELINE (another brisklyn-bench executable,
# measured on the same files as "baseline").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-binlog-bench}
rows=${1:-1000000}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_start
peer=$(command -v mariadb-binlog || command -v mysqlbinlog)
client=(mariadb --defaults-file="$cnf" -h "$BENCH_HOST" -P "$BENCH_PORT" -u "$BENCH_USER")

"${client[@]}" <<SQL
FLUSH BINARY LOGS;
CREATE DATABASE bench;
USE bench;
SET SESSION binlog_format = ROW;
CREATE TABLE t (id INT PRIMARY KEY, u BIGINT UNSIGNED, d DECIMAL(12,2), f DOUBLE,
    s VARCHAR(64), b VARBINARY(32), dt DATETIME(6), e ENUM('a','b','c'), n INT NULL);
INSERT INTO t SELECT seq, seq * 7919, seq / 100, seq / 7, CONCAT('row ', seq, ' text'),
    UNHEX(SHA1(seq)), '2024-01-01 00:00:00' + INTERVAL seq SECOND, 1 + seq % 3, NULL
    FROM seq_1_to_${rows};
UPDATE t SET s = CONCAT(s, ' updated'), n = id WHERE id % 3 = 0;
DELETE FROM t WHERE id % 5 = 0;
FLUSH BINARY LOGS;
SQL
base=$("${client[@]}" -N -e "SELECT @@log_bin_basename")
mapfile -t files < <(ls "$(dirname "$base")"/mysql-bin.[0-9]* | sort)
# The files before the last (empty) one, without the one that held only the server's start.
files=("${files[@]:1:${#files[@]}-2}")
bytes=$(cat "${files[@]}" | wc -c)
echo "binary log: ${#files[@]} file(s), $bytes bytes, $rows rows inserted"

measure() {  # measure NAME OUTPUT COMMAND... (the command writes OUTPUT)
    local name=$1 out=$2
    shift 2
    /usr/bin/time -f "%e %M" -o "$dir/time" "$@" 2>"$dir/stderr" || true
    read -r seconds kb <"$dir/time"
    printf "%-22s %8s s  %8s KB peak  %12s bytes out\n" "$name" "$seconds" "$kb" "$(wc -c <"$out")"
}
measure "brisklyn-bench binlog-file" "$dir/tool.sql" "$bin" binlog-file "${files[@]}" \
    --out "$dir/tool.sql"
if [ -n "${BRISKLYN_BENCH_BASELINE:-}" ]; then
    measure baseline "$dir/baseline.sql" "$BRISKLYN_BENCH_BASELINE" binlog-file "${files[@]}" \
        --out "$dir/baseline.sql"
fi
measure mariadb-binlog "$dir/peer.sql" "$peer" --result-file="$dir/peer.sql" "${files[@]}"
