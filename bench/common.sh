# shellcheck shell=bash disable=SC2034,SC2154
# Shared by the benchmark scripts; sourced after they set root (the source tree), build (the
# build folder) and dir (server and outputs), under set -euo pipefail. Sets variables for them.

# Builds brisklyn-bench (Release) into $build and starts a private MariaDB server in
# $dir/server, stopped again when the script exits; its BENCH_* exports are loaded. The
# password goes to the peer tools through a file only they read ($cnf), never the command line,
# and to brisklyn-bench through BRISKLYN_PASSWORD. Sets bin, server and cnf.
bench_start() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLYN_TESTS=OFF \
        >/dev/null
    cmake --build "$build" -j3 --target brisklyn-bench >/dev/null
    bin=$build/bench/brisklyn-bench
    mkdir -p "$dir"
    server=$dir/server
    bash "$root/scripts/test-server.sh" start "$server" 9 BENCH
    trap 'bash "$root/scripts/test-server.sh" stop "$server"' EXIT
    # shellcheck disable=SC1091
    . "$server/env"
    cnf=$dir/client.cnf
    (umask 077 && printf '[client]\npassword=%s\n' "$BENCH_PASSWORD" >"$cnf")
    export BRISKLYN_PASSWORD=$BENCH_PASSWORD
}

# bench_start, then a second private server in $dir/server2 (the destination), stopped with the
# first; its BENCH2_* exports are loaded, its password in $dir/client2.cnf for the peer tools
# and in BRISKLYN_DEST_PASSWORD for brisklyn-bench. Sets server2, data (the data folder of
# the tasks), and source_tcp and dest_tcp: each server's TCP connection options for the tools.
bench_start_two() {
    bench_start
    server2=$dir/server2
    bash "$root/scripts/test-server.sh" start "$server2" 10 BENCH2
    trap 'bash "$root/scripts/test-server.sh" stop "$server"; bash "$root/scripts/test-server.sh" stop "$server2"' EXIT
    # shellcheck disable=SC1091
    . "$server2/env"
    (umask 077 && printf '[client]\npassword=%s\n' "$BENCH2_PASSWORD" >"$dir/client2.cnf")
    export BRISKLYN_DEST_PASSWORD=$BENCH2_PASSWORD
    export BRISKLYN_DATA_PASSWORD=bench-data-folder
    data=$dir/data
    source_tcp=(--protocol=TCP --host=127.0.0.1 --port="$BENCH_PORT" --user="$BENCH_USER")
    dest_tcp=(--protocol=TCP --host=127.0.0.1 --port="$BENCH2_PORT" --user="$BENCH2_USER")
}

# The mariadb client on the source and on the destination, as root over their sockets.
src() { mariadb --no-defaults --default-character-set=utf8mb4 --socket="$BENCH_SOCKET" -uroot "$@"; }
dst() { mariadb --no-defaults --default-character-set=utf8mb4 --socket="$BENCH2_SOCKET" -uroot "$@"; }

# bench_time OUT CMD... -> "wall cpu rss_kb bytes" of one run of CMD, timed with
# /usr/bin/time -v; bytes: the size of OUT, the file CMD writes (0 when it wrote none). A
# failing CMD shows its output and ends the script.
bench_time() {
    local out=$1 wall cpu rss bytes
    shift
    rm -f "$out"
    /usr/bin/time -v "$@" 2>"$dir/time.txt" >/dev/null || { cat "$dir/time.txt" >&2; exit 1; }
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0;
           for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$dir/time.txt")
    cpu=$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {print u + s}' \
          "$dir/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/time.txt")
    bytes=0
    [ -f "$out" ] && bytes=$(stat -c %s "$out")
    echo "$wall $cpu $rss $bytes"
}

# bench_keep_best TOOL LINE: keeps LINE (bench_time's "wall cpu rss bytes") as best[TOOL] when
# its wall time is the lowest of TOOL's so far; the caller declares the associative array best.
bench_keep_best() {
    if [ -z "${best[$1]:-}" ] ||
        awk -v a="${2%% *}" -v b="${best[$1]%% *}" 'BEGIN {exit !(a < b)}'; then
        best[$1]=$2
    fi
}

# bench_orders_sql ROWS -> the SQL that creates database `bench` (kept out of the binary log)
# and fills it with `orders` of ROWS rows (integers, a decimal, a double, a float, dates, an enum, a bit, utf8mb4 text with
# accents, emoji, quotes and backslashes, a nullable text, a 64-byte blob, NULLs in every fourth
# row of the nullable columns) and `customers` of ROWS / 20 rows (a latin1 column): the same rows
# every run.
bench_orders_sql() {
    local rows=$1
    cat <<SQL
SET SESSION sql_log_bin = 0;
CREATE DATABASE bench CHARACTER SET utf8mb4;
USE bench;
CREATE TABLE orders (
  id INT NOT NULL PRIMARY KEY, customer INT NOT NULL, amount DECIMAL(12,2) NOT NULL,
  qty SMALLINT, ratio DOUBLE NULL, weight FLOAT NULL, created DATETIME NOT NULL, shipped DATE NULL,
  status ENUM('new','paid','shipped','returned') NOT NULL, flag BIT(1) NOT NULL,
  note VARCHAR(200) NOT NULL, comment TEXT NULL, payload BLOB NULL,
  KEY (customer)) ENGINE=InnoDB;
INSERT INTO orders
SELECT seq, seq % 49999 + 1, (seq * 7919 % 1000000) / 100, CAST(seq AS SIGNED) % 500 - 250,
       IF(seq % 4 = 0, NULL, seq / 7), IF(seq % 4 = 1, NULL, seq / 3 - 1000),
       TIMESTAMP'2020-01-01 00:00:00' + INTERVAL seq * 13 SECOND,
       IF(seq % 4 = 1, NULL, DATE'2020-01-01' + INTERVAL seq % 1500 DAY),
       ELT(seq % 4 + 1, 'new', 'paid', 'shipped', 'returned'), seq % 2,
       CONCAT('Order ', seq, ELT(seq % 5 + 1, ' für Jürgen', ' «déjà vu»', ' 😀 emoji',
              ' it''s "quoted" \\\\ here', ' 中文テキスト'), ' ', LEFT(MD5(seq), 8 + seq % 24)),
       IF(seq % 4 = 2, NULL, REPEAT(CONCAT(SHA1(seq), ' ñ '), 1 + seq % 4)),
       IF(seq % 4 = 3, NULL, UNHEX(CONCAT(SHA2(seq, 256), SHA2(seq + 1, 256))))
FROM seq_1_to_$rows;
CREATE TABLE customers (
  id INT NOT NULL PRIMARY KEY, name VARCHAR(100) CHARACTER SET latin1 NOT NULL,
  email VARCHAR(120) NOT NULL, city VARCHAR(60) NULL, since DATE NOT NULL) ENGINE=InnoDB;
INSERT INTO customers
SELECT seq, CONCAT(ELT(seq % 4 + 1, 'José', 'Zoë', 'Ana', 'François'), ' ', seq),
       CONCAT('user', seq, '@example.com'),
       IF(seq % 3 = 0, NULL, ELT(seq % 3 + 1, 'x', 'Köln', 'Zürich')),
       DATE'2010-01-01' + INTERVAL seq % 4000 DAY
FROM seq_1_to_$(( rows / 20 ));
SQL
}

# The application of restore.sh and small_tx.sh: database `app` of 10,000 customers, their
# orders and an event log (empty), for the source.
bench_app_sql() {
    cat <<'SQL'
CREATE DATABASE app CHARACTER SET utf8mb4;
USE app;
CREATE TABLE customers (id INT NOT NULL PRIMARY KEY, name VARCHAR(80) NOT NULL,
  balance DECIMAL(12,2) NOT NULL, orders INT UNSIGNED NOT NULL, updated DATETIME NOT NULL)
  ENGINE=InnoDB;
INSERT INTO customers SELECT seq, CONCAT('Customer ', seq), 0, 0, '2024-01-01 00:00:00'
FROM seq_1_to_10000;
CREATE TABLE orders (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, customer INT NOT NULL,
  amount DECIMAL(12,2) NOT NULL, note VARCHAR(120) NULL, created DATETIME NOT NULL)
  ENGINE=InnoDB;
CREATE TABLE events (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, kind VARCHAR(20) NOT NULL,
  ref INT NOT NULL, at DATETIME(3) NOT NULL) ENGINE=InnoDB;
SQL
}

# bench_app_transactions_sql N -> N of that application's transactions in ROW format, each an
# INSERT into orders, an UPDATE of one customer and an INSERT into the event log.
bench_app_transactions_sql() {
    awk -v n="$1" 'BEGIN {
        print "SET SESSION binlog_format = ROW; USE app;"
        for (i = 1; i <= n; i++) {
            c = (i * 7919) % 10000 + 1
            print "BEGIN;"
            printf "INSERT INTO orders (customer, amount, note, created) VALUES (%d, %d.%02d, %s, \
NOW());\n", c, i % 900, i % 100, (i % 3 == 0 ? "NULL" : "'\''order " i " «x»'\''")
            printf "UPDATE customers SET balance = balance + %d.%02d, orders = orders + 1, \
updated = NOW() WHERE id = %d;\n", i % 900, i % 100, c
            printf "INSERT INTO events (kind, ref, at) VALUES ('\''order'\'', %d, NOW(3));\n", i
            print "COMMIT;"
        }
    }'
}

# bench_app_fragment N TASK CHAIN: N of the application's transactions between the first run of
# incremental backup task TASK (its full backup, made already) and its second, whose chain is
# in folder CHAIN. Sets start_file, start_pos and end_pos (the transactions' range of the
# source's log), chain (its two files), full_file and fragment_file.
bench_app_fragment() {
    # The fragment reads the log by whole seconds of server time: the workload keeps clear of
    # the seconds at its ends.
    sleep 1.2
    read -r start_file start_pos _ < <(src -N -e "SHOW MASTER STATUS")
    echo "running $1 transactions..." >&2
    bench_app_transactions_sql "$1" | src
    read -r _ end_pos _ < <(src -N -e "SHOW MASTER STATUS")
    sleep 1.2
    "$bin" run-task --data-folder "$data" --id "$2" >/dev/null
    chain=("$3"/*/*.sql)
    [ "${#chain[@]}" = 2 ] || { echo "expected a full backup and a fragment: ${chain[*]}" >&2; exit 1; }
    full_file=${chain[0]} fragment_file=${chain[1]}
    case $full_file in *_inc[0-9]*) full_file=${chain[1]} fragment_file=${chain[0]} ;; esac
}

# For the benches of the application's fragments (small_tx.sh, chain.sh), which set flush (the
# destination's innodb_flush_log_at_trx_commit) and runs: both servers, the application on the
# source and an incremental backup task of it writing into folder $1, run once (its full
# backup). Sets inc_id; defines make_task.
bench_app_source() {
    bench_start_two
    dst -e "SET GLOBAL innodb_flush_log_at_trx_commit = $flush"
    make_task() { "$bin" make-task --data-folder "$data" "$@"; }
    bench_app_sql | src
    inc_id=$(make_task --type 0 --host 127.0.0.1 --port "$BENCH_PORT" --user "$BENCH_USER" \
        --database app --output-folder "$1" --backup-type incremental)
    "$bin" run-task --data-folder "$data" --id "$inc_id" >/dev/null
}

# The statements the destination has received (its Questions status).
bench_questions() { dst -N -e "SHOW GLOBAL STATUS LIKE 'Questions'" | cut -f 2; }

# bench_app_same NAME: ends the script, naming NAME, where the destination's application tables
# differ from the source's.
bench_app_same() {
    local tables="CHECKSUM TABLE app.customers, app.orders, app.events"
    if [ "$(src -N -e "$tables")" != "$(dst -N -e "$tables")" ]; then
        echo "$1: the destination differs from the source" >&2
        exit 1
    fi
}

# bench_rounds OURS: the tools OURS, baseline (where $baseline is set) and binlog, set in
# tools; $runs rounds of each in turn, each run after the caller's ready_tool TOOL (untimed:
# the destination's starting state) as the caller's run_tool TOOL (which prints bench_time's
# line), followed by the statements the destination received and compared with the source
# (bench_app_same); each line goes to all[TOOL] (for bench_print_rounds).
bench_rounds() {
    local tool line before
    tools=("$1")
    [ -n "$baseline" ] && tools+=(baseline)
    tools+=(binlog)
    declare -gA all=()
    for _ in $(seq 1 "$runs"); do
        for tool in "${tools[@]}"; do
            ready_tool "$tool"
            before=$(bench_questions)
            line=$(run_tool "$tool") || exit 1
            # The count's own question is not the tool's.
            line+=" $(( $(bench_questions) - before - 1 ))"
            bench_app_same "$tool"
            echo "  $tool: $line" >&2
            # shellcheck disable=SC2004 # all is the caller's associative array
            all[$tool]+="$line"$'\n'
        done
    done
}

# bench_print_rounds UNIT COUNT TOOL...: per TOOL of all[] its best and median wall time, CPU
# time and peak memory, and the statements the destination received per UNIT (COUNT of them);
# then each tool's median against binlog's.
bench_print_rounds() {
    local unit=$1 count=$2 tool best wall cpu rss statements
    shift 2
    printf '%-10s %9s %9s %9s %12s %18s\n' tool "best s" "median s" "CPU s" "peak RSS MB" \
        "statements/$unit"
    median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
    declare -A med
    for tool in "$@"; do
        best=$(printf '%s' "${all[$tool]}" | sort -n -k1,1 | head -n 1)
        med[$tool]=$(printf '%s' "${all[$tool]}" | cut -d ' ' -f 1 | median)
        read -r wall cpu rss _ statements <<<"$best"
        printf '%-10s %9.2f %9.2f %9.2f %12.1f %18.1f\n' "$tool" "$wall" "${med[$tool]}" "$cpu" \
            "$(echo "$rss" | awk '{print $1 / 1024}')" \
            "$(echo "$statements $count" | awk '{print $1 / $2}')"
    done
    for tool in "$@"; do
        [ "$tool" = binlog ] && continue
        printf '%s / binlog (medians): %.2f\n' "$tool" \
            "$(echo "${med[$tool]} ${med[binlog]}" | awk '{print $1 / $2}')"
    done
}

# Waits until the destination has written the pages that its untimed set-up left dirty (a
# reload of many rows fills the redo log, and the server then flushes it while the next
# statements run, at a cost that lands on whichever tool runs first): every dirty page
# written, within a minute, the server's setting as it was after.
bench_settle() {
    local pct dirty i
    pct=$(dst -N -e "SELECT @@GLOBAL.innodb_max_dirty_pages_pct")
    dst -e "SET GLOBAL innodb_max_dirty_pages_pct = 0"
    for i in $(seq 1 600); do
        dirty=$(dst -N -e "SHOW GLOBAL STATUS LIKE 'Innodb_buffer_pool_pages_dirty'" | cut -f 2)
        [ "$dirty" -lt 10 ] && break
        sleep 0.1
    done
    dst -e "SET GLOBAL innodb_max_dirty_pages_pct = $pct"
}

# A database `bench` of one small table and an incremental backup task of it in $data that
# writes into $out (`inc` gets its id), run twice: its full backup, then a fragment of one more
# row, PAUSE seconds (default none) after the full backup. The state then is kept in
# $dir/fresh-data and $dir/fresh-out.
bench_small_chain() {
    src -e "CREATE DATABASE bench; CREATE TABLE bench.t (id INT AUTO_INCREMENT PRIMARY KEY,
            v VARCHAR(100), d DATETIME); INSERT INTO bench.t (v, d) VALUES ('a', NOW()), ('b', NOW())"
    inc=$("$bin" make-task --data-folder "$data" --type 0 --host 127.0.0.1 --port "$BENCH_PORT" \
        --user "$BENCH_USER" --database bench --output-folder "$out" --backup-type incremental)
    "$bin" run-task --data-folder "$data" --id "$inc" >/dev/null
    if [ -n "${1:-}" ]; then sleep "$1"; fi
    src -e "INSERT INTO bench.t (v, d) VALUES ('c', NOW())"
    "$bin" run-task --data-folder "$data" --id "$inc" >/dev/null
    cp -a "$data" "$dir/fresh-data"
    cp -a "$out" "$dir/fresh-out"
}
