#!/usr/bin/env bash
# Statement splitter benchmark: generates reproducible dump bodies and splits them as a restore
# does (chunked reading, statements taken out in batches), reporting MB/s and peak memory.
#
#   bench/split.sh [MEGABYTES] [--server]
#
# MEGABYTES (default 500) is the size of the large dumps; each is also run at a fifth of that
# size, to show that memory does not grow with the file. Three shapes: the dumper's default of
# 10 rows an INSERT, a mix (1, 10 and 100 rows an INSERT, routines, triggers), and 100 rows.
# --server also restores the 10-rows dump of the small size with the mariadb client into a
# private MariaDB server, for the rate at which a server executes the same text.
#
# Environment: BRISKLYN_BENCH_BUILD (build folder, default build-bench),
# BRISKLYN_BENCH_DIR (dumps, default /tmp/brisklyn-split-bench), BRISKLYN_BENCH_CHUNK (10000000),
# BRISKLYN_BENCH_BATCH (1000), BRISKLYN_BENCH_RUNS (runs per file, best kept; 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-split-bench}
chunk=${BRISKLYN_BENCH_CHUNK:-10000000}
batch=${BRISKLYN_BENCH_BATCH:-1000}
runs=${BRISKLYN_BENCH_RUNS:-3}
mb=500
server=0
for arg in "$@"; do
    case "$arg" in
        --server) server=1 ;;
        *) mb=$arg ;;
    esac
done
small=$((mb / 5))

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLYN_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target brisklyn-split-bench >/dev/null
bin=$build/bench/brisklyn-split-bench
mkdir -p "$dir"

dump() {  # dump SIZE ROWS -> path (generated once; same bytes every time)
    local f="$dir/dump-${1}mb-rows$2.sql"
    [ -s "$f" ] || "$bin" generate "$f" "$1" 1 "$2" >/dev/null
    echo "$f"
}

shape() { [ "$1" = 0 ] && echo "mix" || echo "$1 rows"; }

printf '%-10s %-8s %12s %10s %12s\n' "size MB" "INSERT" "statements" "MB/s" "peak RSS MB"
for rows in 10 0 100; do
    for size in "$small" "$mb"; do
        f=$(dump "$size" "$rows")
        best=0
        rss=0
        statements=0
        for _ in $(seq 1 "$runs"); do
            out=$(/usr/bin/time -v "$bin" split "$f" "$chunk" "$batch" 2>"$dir/time.txt")
            rate=$(sed -n 's/.* = \([0-9]*\) MB\/s.*/\1/p' <<<"$out")
            statements=$(sed -n 's/.*: \([0-9]*\) statements.*/\1/p' <<<"$out")
            kb=$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p' "$dir/time.txt")
            [ "$rate" -gt "$best" ] && best=$rate
            [ "$kb" -gt "$rss" ] && rss=$kb
        done
        printf '%-10s %-8s %12s %10s %12s\n' "$size" "$(shape "$rows")" "$statements" "$best" \
            "$((rss / 1024))"
    done
done

if [ "$server" = 1 ]; then
    f=$(dump "$small" 10)
    srv="$dir/server"
    bash "$root/scripts/test-server.sh" start "$srv" >/dev/null
    trap 'bash "$root/scripts/test-server.sh" stop "$srv" >/dev/null' EXIT
    # shellcheck disable=SC1091
    . "$srv/env"
    start=$(date +%s.%N)
    MYSQL_PWD="$BRISKLYN_TEST_PASSWORD" mariadb --no-defaults --host="$BRISKLYN_TEST_HOST" \
        --port="$BRISKLYN_TEST_PORT" --user="$BRISKLYN_TEST_USER" <"$f"
    end=$(date +%s.%N)
    bytes=$(stat -c %s "$f")
    awk -v b="$bytes" -v s="$start" -v e="$end" \
        'BEGIN { printf "server restore of %.0f MB (10 rows) with the mariadb client: %.1f s = %.1f MB/s\n", b / 1e6, e - s, b / 1e6 / (e - s) }'
fi
