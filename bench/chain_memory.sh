#!/usr/bin/env bash
# A run's memory at the end of a long backup chain against the same run on a fresh chain.
#
#   bash bench/chain_memory.sh [FRAGMENTS]
#
# Starts a private MariaDB server (in /tmp/brisklyn-chain-memory-bench, override with
# BRISKLYN_BENCH_DIR), makes an incremental backup task of a small database (make-task) and runs
# it twice (its full backup and a first fragment): that data and output folder is the fresh
# chain. Then the task runs on, a row inserted before each run, until its chain holds FRAGMENTS
# fragments (default 1500): the long chain, one history entry whose file list names every file.
# Then, for BRISKLYN_BENCH_RUNS (5) rounds, each build runs the task once on each chain, every
# run from the kept state (data and output folders copied back and written out with `sync`),
# after one row was inserted. BRISKLYN_BENCH_BASELINE names another brisklyn-bench (a build of
# another commit) measured in the same rounds; the chain is made by the build's own. The two
# are printed as BRISKLYN_BENCH_NAME (ours) and BRISKLYN_BENCH_BASELINE_NAME (baseline).
# Prints, per build and chain, the median peak resident memory (as /usr/bin/time reports it),
# its range, and the median wall time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-chain-memory-bench}
rounds=${BRISKLYN_BENCH_RUNS:-5}
baseline=${BRISKLYN_BENCH_BASELINE:-}
fragments=${1:-1500}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rm -rf "$dir"
bench_start
export BRISKLYN_DATA_PASSWORD=bench-data-folder
data=$dir/data
out=$dir/out

bench_small_chain
echo "making a chain of $fragments fragments..." >&2
for ((i = 2; i <= fragments; i++)); do
    src -e "INSERT INTO bench.t (v, d) VALUES ('f$i', NOW())"
    "$bin" run-task --data-folder "$data" --id "$inc" >/dev/null 2>"$dir/run.err" ||
        { cat "$dir/run.err" >&2; exit 1; }
    ((i % 100 == 0)) && echo "  $i" >&2
done
made=$(find "$out" -name '*_inc[0-9]*.sql' | wc -l)
[ "$made" -eq "$fragments" ] || { echo "the chain holds $made fragments" >&2; exit 1; }
echo "long chain: $made fragments, history.index $(stat -c %s "$data"/History/*/history.index) B" >&2
mv "$data" "$dir/long-data"
mv "$out" "$dir/long-out"

declare -A exe=([${BRISKLYN_BENCH_NAME:-ours}]=$bin)
[ -n "$baseline" ] && exe[${BRISKLYN_BENCH_BASELINE_NAME:-baseline}]=$baseline
results=$dir/results.txt
: >"$results"

# run BUILD STATE: one run from the kept state; appends "BUILD STATE wall rss_kb".
run() {
    rm -rf "$data" "$out"
    cp -a "$dir/$2-data" "$data"
    cp -a "$dir/$2-out" "$out"
    src -e "INSERT INTO bench.t (v, d) VALUES ('r', NOW())"
    sync
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$dir/time.txt" "${exe[$1]}" run-task --data-folder "$data" \
        --id "$inc" >"$dir/run.out" 2>"$dir/run.err" || { cat "$dir/run.err" >&2; exit 1; }
    t1=$(date +%s.%N)
    grep -q 'Backing up the incremental data' "$dir/run.out" ||
        { echo "$1 on the $2 chain made no fragment" >&2; cat "$dir/run.out" >&2; exit 1; }
    echo "$1 $2 $(echo "$t1 - $t0" | bc) $(cat "$dir/time.txt")" >>"$results"
}

for ((r = 0; r < rounds; r++)); do
    echo "round $((r + 1))/$rounds" >&2
    for state in fresh long; do
        for b in "${!exe[@]}"; do run "$b" "$state"; done
    done
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '%-9s %-6s %14s %20s %12s\n' build chain "peak RSS" "range" "wall median"
for b in "${!exe[@]}"; do
    for state in fresh long; do
        sel() { awk -v b="$b" -v s="$state" -v c="$1" '$1 == b && $2 == s {print $c}' "$results"; }
        printf '%-9s %-6s %11.2f MB %8.2f to %5.2f MB %10.3f s\n' "$b" "$state" \
            "$(echo "$(sel 4 | median) / 1024" | bc -l)" \
            "$(echo "$(sel 4 | sort -n | head -1) / 1024" | bc -l)" \
            "$(echo "$(sel 4 | sort -n | tail -1) / 1024" | bc -l)" "$(sel 3 | median)"
    done
done
