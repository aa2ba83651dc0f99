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
