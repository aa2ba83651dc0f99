#!/usr/bin/env bash
# Starts or stops a private MariaDB server for the db tests.
#   test-server.sh start DIR   data folder, socket and logs under DIR; loopback only, a free port,
#                              binary log on; writes DIR/env (shell exports) for the tests
#   test-server.sh start DIR SERVER_ID PREFIX   the same with another server id, exports named PREFIX_*
#   test-server.sh stop DIR    stops the server started in DIR (by its pid) and waits for it
# BRISKLYN_SERVER_NO_BINLOG=1 starts a server without a binary log (for the tests of that case).
# BRISKLYN_SERVER_ARGS: further server options, after (and so over) the usual ones, split at
# spaces (for example "--character-set-server=latin1 --collation-server=latin1_swedish_ci").
set -euo pipefail

cmd=${1:-}
dir=${2:-}
server_id=${3:-1}
prefix=${4:-BRISKLYN_TEST}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

find_bin() {
    for b in "$@"; do
        if command -v "$b" >/dev/null 2>&1; then command -v "$b"; return 0; fi
        if [ -x "/usr/sbin/$b" ]; then echo "/usr/sbin/$b"; return 0; fi
    done
    return 1
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

stop_server() {
    local pidfile="$dir/mariadbd.pid"
    [ -f "$pidfile" ] || return 0
    local pid
    pid=$(cat "$pidfile" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
}

start_server() {
    local mariadbd install_db client
    mariadbd=$(find_bin mariadbd mysqld) || { echo "mariadbd not found" >&2; exit 1; }
    install_db=$(find_bin mariadb-install-db mysql_install_db) || { echo "mariadb-install-db not found" >&2; exit 1; }
    client=$(find_bin mariadb mysql) || { echo "mariadb client not found" >&2; exit 1; }

    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    local data="$dir/data" sock="$dir/mysqld.sock" user_opt=()
    [ "$(id -u)" = 0 ] && user_opt=(--user=root)
    rm -rf "$data"
    # Temporary tables in a folder of the server's own: nothing that cleans /tmp reaches them.
    mkdir -p "$data" "$dir/binlog" "$dir/tmp"
    "$install_db" --no-defaults "${user_opt[@]}" --datadir="$data" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
        { cat "$dir/install.log" >&2; exit 1; }

    local port pid started=0 binlog=(--log-bin="$dir/binlog/mysql-bin" --binlog-format=MIXED)
    [ -n "${BRISKLYN_SERVER_NO_BINLOG:-}" ] && binlog=()
    local extra=()
    read -r -a extra <<<"${BRISKLYN_SERVER_ARGS:-}"
    for _ in $(seq 1 20); do
        port=$(( 20000 + RANDOM % 40000 ))
        port_in_use "$port" && continue
        "$mariadbd" --no-defaults "${user_opt[@]}" --datadir="$data" --socket="$sock" \
            --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mariadbd.pid" \
            --tmpdir="$dir/tmp" --log-error="$dir/error.log" --server-id="$server_id" "${binlog[@]}" \
            --log-bin-trust-function-creators=1 --skip-name-resolve \
            --innodb-buffer-pool-size=256M --innodb-log-file-size=64M --max-allowed-packet=64M \
            --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
            --event-scheduler=OFF --max-connections=300 "${extra[@]}" >/dev/null 2>&1 &
        pid=$!
        for _ in $(seq 1 150); do
            if "$client" --no-defaults --socket="$sock" -uroot -e "SELECT 1" >/dev/null 2>&1; then
                started=1; break
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.2
        done
        [ "$started" = 1 ] && break
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ "$started" != 1 ]; then
        echo "could not start the test server; its log:" >&2
        tail -n 30 "$dir/error.log" >&2 || true
        exit 1
    fi
    echo "$pid" >"$dir/mariadbd.pid"

    local password
    password="T$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
    "$client" --no-defaults --socket="$sock" -uroot <<SQL
CREATE USER 'brisklyn'@'%' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'brisklyn'@'%' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
    cat >"$dir/env" <<ENV
export ${prefix}_HOST=127.0.0.1
export ${prefix}_PORT=$port
export ${prefix}_USER=brisklyn
export ${prefix}_PASSWORD=$password
export ${prefix}_SOCKET=$sock
ENV
}

case "$cmd" in
    start) start_server ;;
    stop) stop_server ;;
    *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
