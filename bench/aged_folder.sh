#!/usr/bin/env bash
# A run on a data folder that has lived long against the same run on a fresh one.
#
#   bash bench/aged_folder.sh [PAST_RUNS [ERROR_REPORTS]]
#
# Starts a private MariaDB server (in /tmp/brisklyn-aged-bench, override with BRISKLYN_BENCH_DIR),
# makes an incremental backup task of a small database (make-task) and runs it twice (its full
# backup and a first fragment). That data folder is the fresh one; a copy aged by
# `brisklyn-bench age-folder` (PAST_RUNS older runs of the task, default 26000, with their run
# logs, index items and chains, and ERROR_REPORTS older error reports, default 10000) is the aged
# one. Then, for BRISKLYN_BENCH_RUNS (7) rounds, each build runs the task once on each folder,
# every run from the same state (data and output folders copied back and written out with
# `sync`), after one row was inserted: the order of the four runs alternates between rounds.
# BRISKLYN_BENCH_BASELINE names another brisklyn-bench (a build of an older commit) measured in
# the same rounds. Prints, per build and folder, the median and best wall time, the median CPU
# time and peak resident memory, and per build the median of the rounds' aged - fresh
# differences.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-aged-bench}
rounds=${BRISKLYN_BENCH_RUNS:-7}
baseline=${BRISKLYN_BENCH_BASELINE:-}
past=${1:-26000}
errors=${2:-10000}

. "$root/bench/common.sh"
rm -rf "$dir"
bench_start
export BRISKLYN_DATA_PASSWORD=bench-data-folder
data=$dir/data
out=$dir/out

bench_small_chain 1.2
echo "ageing: $past runs, $errors error reports..." >&2
start=$(date +%s.%N)
"$bin" age-folder --data-folder "$data" --id "$inc" --runs "$past" --errors "$errors"
echo "aged in $(echo "$(date +%s.%N) - $start" | bc) s: $(du -sh "$data" | cut -f1)," \
    "logs.index $(stat -c %s "$data"/Logs/*/logs.index) B," \
    "history.index $(stat -c %s "$data"/History/*/history.index) B," \
    "errors.rpt $(stat -c %s "$data"/Logs/errors.rpt) B" >&2
mv "$data" "$dir/aged-data"
cp -a "$dir/fresh-out" "$dir/aged-out"

declare -A exe=([ours]=$bin)
[ -n "$baseline" ] && exe[baseline]=$baseline
results=$dir/results.txt
: >"$results"

# run BUILD STATE: one timed run from the kept state; appends "BUILD STATE wall cpu rss".
run() {
    rm -rf "$data" "$out"
    cp -a "$dir/$2-data" "$data"
    cp -a "$dir/$2-out" "$out"
    src -e "INSERT INTO bench.t (v, d) VALUES ('r', NOW())"
    sync
    sleep 1.1
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -f '%U %S %M' -o "$dir/time.txt" "${exe[$1]}" run-task --data-folder "$data" \
        --id "$inc" >/dev/null 2>"$dir/run.err" || { cat "$dir/run.err" >&2; exit 1; }
    t1=$(date +%s.%N)
    read -r user sys rss <"$dir/time.txt"
    echo "$1 $2 $(echo "$t1 - $t0" | bc) $(echo "$user + $sys" | bc) $rss" >>"$results"
}

order=(fresh aged)
for ((r = 0; r < rounds; r++)); do
    echo "round $((r + 1))/$rounds" >&2
    for state in "${order[@]}"; do
        for b in "${!exe[@]}"; do run "$b" "$state"; done
    done
    order=("${order[1]}" "${order[0]}")
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '%-9s %-6s %12s %9s %9s %12s\n' build folder "wall median" best "CPU" "peak RSS"
for b in "${!exe[@]}"; do
    for state in fresh aged; do
        sel() { awk -v b="$b" -v s="$state" -v c="$1" '$1 == b && $2 == s {print $c}' "$results"; }
        printf '%-9s %-6s %10.3f s %7.3f s %7.3f s %9.1f MB\n' "$b" "$state" \
            "$(sel 3 | median)" "$(sel 3 | sort -n | head -1)" "$(sel 4 | median)" \
            "$(echo "$(sel 5 | median) / 1024" | bc -l)"
    done
    diffs=$(awk -v b="$b" '$1 == b && $2 == "fresh" {f[++nf] = $3}
                $1 == b && $2 == "aged" {a[++na] = $3}
                END {for (i = 1; i <= nf && i <= na; i++) print a[i] - f[i]}' "$results" | median)
    printf '%-9s aged - fresh, median of the rounds: %+.3f s\n' "$b" "$diffs"
done
