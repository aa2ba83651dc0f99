#!/usr/bin/env bash
# Memory of a binary-log backup and of the restore of its fragment where the fragment holds what
# the converter must keep until it can write it: an XA transaction of XA_MB megabytes of rows
# (held from its XA START to its XA COMMIT) and a LOAD DATA of a file of LOAD_MB megabytes
# (STATEMENT format: the file's bytes are in the log, the restore serves them as the LOCAL
# INFILE). Two private MariaDB servers (source and destination, binary log on); each case has an
# incremental backup task of its own: its full backup, the change, then its fragment:
#
#   xa    XA START; INSERT INTO t SELECT ... of XA_MB MB of rows (ROW format); XA END;
#         XA PREPARE; XA COMMIT
#   load  LOAD DATA LOCAL INFILE of a generated file of LOAD_MB MB (STATEMENT format)
#
# For each case, once (the sizes make a run long):
#
#   backup        our backup task's run that writes the fragment
#   mariadb-binlog  the peer reading the same range of the log file into SQL
#   restore       our restore task of the fragment (behind a copy of its full backup's file that
#                 holds the header only, so that the chain is whole and nothing else runs), into
#                 the full backup's state (restored untimed)
#   client        the mariadb client replaying mariadb-binlog's output into the same state
#
# After each restore the destination's table is compared with the source's (CHECKSUM TABLE): a
# difference ends the script. It prints the wall time, CPU time and peak resident memory
# (/usr/bin/time -v) of each, and the sizes of the fragment and of mariadb-binlog's output.
#
#   bench/held.sh [XA_MB [LOAD_MB]]      (default 1024 and 500)
#
# Run it at two sizes to see whether memory follows the size. BRISKLYN_BENCH_CASES picks the
# cases (default "xa load"). Environment: BRISKLYN_BENCH_BUILD (build folder, default
# build-bench), BRISKLYN_BENCH_DIR (servers and outputs, default /tmp/brisklyn-held-bench),
# BRISKLYN_BENCH_BASELINE (another brisklyn-bench executable, one built from an older commit
# say: its own task backs up the same change, and its backup and restore are measured beside
# ours as "baseline").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISKLYN_BENCH_BUILD:-$root/build-bench}
dir=${BRISKLYN_BENCH_DIR:-/tmp/brisklyn-held-bench}
xa_mb=${1:-1024}
load_mb=${2:-500}
read -r -a cases <<<"${BRISKLYN_BENCH_CASES:-xa load}"
baseline=${BRISKLYN_BENCH_BASELINE:-}

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
rm -rf "$dir"
bench_start_two
make_task() { "$bin" make-task --data-folder "$data" "$@"; }
# The programs measured: ours, and the baseline's when one is given.
builds=(ours)
[ -n "$baseline" ] && builds+=(baseline)
program() { if [ "$1" = baseline ]; then echo "$baseline"; else echo "$bin"; fi; }
checksum() { $1 -N -D "held_$2" -e "CHECKSUM TABLE t"; }

# Rows of about 1 KB: XA_MB * 1000 of them.
xa_change() {
    cat <<SQL
SET SESSION binlog_format = ROW; USE held_xa;
XA START 'big';
INSERT INTO t SELECT seq, RPAD(CONCAT(seq, ' ', MD5(seq)), 1000, SHA1(seq)) FROM seq_1_to_$((xa_mb * 1000));
XA END 'big'; XA PREPARE 'big'; XA COMMIT 'big';
SQL
}

# A file of about LOAD_MB MB: lines of an id, a tab and about 1 KB of text.
load_file() {
    awk -v n="$((load_mb * 1000))" 'BEGIN {
        pad = ""; for (i = 0; i < 980; i++) pad = pad sprintf("%c", 97 + i % 26)
        for (i = 1; i <= n; i++) printf "%d\tline %d %s\n", i, i, pad
    }' >"$dir/load.txt"
}

declare -A line
report() {  # report NAME LINE
    local wall cpu rss bytes
    [ "$2" = failed ] && { printf '%-24s %9s\n' "$1" failed; return; }
    read -r wall cpu rss bytes <<<"$2"
    printf '%-24s %9.2f %9.2f %12.1f\n' "$1" "$wall" "$cpu" "$(echo "$rss / 1024" | bc -l)"
}

for case in "${cases[@]}"; do
    db=held_$case
    echo "$case: making the change..." >&2
    src -e "CREATE DATABASE $db; CREATE TABLE $db.t (id INT NOT NULL PRIMARY KEY,
        s VARCHAR(1100) NOT NULL) ENGINE=InnoDB"
    declare -A inc=()
    for build in "${builds[@]}"; do
        inc[$build]=$(make_task --type 0 --host 127.0.0.1 --port "$BENCH_PORT" \
            --user "$BENCH_USER" --database "$db" --output-folder "$dir/chain-$case-$build" \
            --backup-type incremental)
        "$(program "$build")" run-task --data-folder "$data" --id "${inc[$build]}" >/dev/null
    done
    sleep 1.2
    # A new log file for the change: mariadb-binlog reads it from one file.
    src -e "FLUSH BINARY LOGS"
    start_file=$(src -N -e "SHOW MASTER STATUS" | cut -f 1)
    start_pos=$(src -N -e "SHOW MASTER STATUS" | cut -f 2)
    if [ "$case" = xa ]; then
        xa_change | src
    else
        load_file
        src --local-infile=1 -e "SET SESSION binlog_format = STATEMENT;
            LOAD DATA LOCAL INFILE '$dir/load.txt' INTO TABLE $db.t"
        rm -f "$dir/load.txt"
    fi
    end_file=$(src -N -e "SHOW MASTER STATUS" | cut -f 1)
    end_pos=$(src -N -e "SHOW MASTER STATUS" | cut -f 2)
    [ "$start_file" = "$end_file" ] || { echo "the change spans two log files" >&2; exit 1; }
    sleep 1.2
    sync
    declare -A full=() fragment=() restore=()
    for build in "${builds[@]}"; do
        echo "$case: backup ($build)..." >&2
        line[$case-backup-$build]=$(bench_time "$dir/none" "$(program "$build")" run-task \
            --data-folder "$data" --id "${inc[$build]}")
        chain=("$dir/chain-$case-$build"/*/*.sql)
        [ "${#chain[@]}" = 2 ] ||
            { echo "expected a full backup and a fragment: ${chain[*]}" >&2; exit 1; }
        full[$build]=${chain[0]} fragment[$build]=${chain[1]}
        case ${full[$build]} in
            *_inc[0-9]*) full[$build]=${chain[1]} fragment[$build]=${chain[0]} ;;
        esac
        stub=$dir/stub-$case-$build
        mkdir -p "$stub"
        { awk '!/^--/ && NF {exit} {print}' "${full[$build]}"; echo 'DO 0;'
          grep -a '^-- Log End: ' "${full[$build]}"; tail -n 1 "${full[$build]}"; } \
            >"$stub/$(basename "${full[$build]}")"
        mv "${fragment[$build]}" "$stub/"
        fragment[$build]=$stub/$(basename "${fragment[$build]}")
        restore[$build]=$(make_task --type 3 --dest-host 127.0.0.1 --dest-port "$BENCH2_PORT" \
            --dest-user "$BENCH2_USER" --source-file "$stub/$(basename "${full[$build]}")" \
            --source-file "${fragment[$build]}")
    done
    mkdir -p "$dir/load-$case"
    echo "$case: mariadb-binlog..." >&2
    peer_sql=$dir/binlog-$case.sql
    line[$case-peer]=$(bench_time "$peer_sql" mariadb-binlog --start-position="$start_pos" \
        --stop-position="$end_pos" --local-load="$dir/load-$case" --result-file="$peer_sql" \
        "$server/binlog/$start_file")
    sync
    tools=()
    for build in "${builds[@]}"; do tools+=("restore-$build"); done
    for tool in "${tools[@]}" client; do
        echo "$case: $tool..." >&2
        dst -e "DROP DATABASE IF EXISTS $db"
        dst <"${full[ours]}"
        if [ "$tool" != client ]; then
            build=${tool#restore-}
            line[$case-$tool]=$(bench_time "$dir/none" "$(program "$build")" run-task \
                --data-folder "$data" --id "${restore[$build]}")
        else
            # The peer's output may hold more than the server takes in one statement: that is
            # shown as its failure, not the end of the benchmark.
            line[$case-$tool]=$(bench_time "$dir/none" bash -c \
                'mariadb --defaults-file="$1" --local-infile=1 "${@:3}" <"$2"' _ \
                "$dir/client2.cnf" "$peer_sql" "${dest_tcp[@]}" 2>/dev/null) ||
                { line[$case-$tool]=failed; continue; }
        fi
        if [ "$(checksum src "$case")" != "$(checksum dst "$case")" ]; then
            echo "$case $tool: the destination differs from the source" >&2
            exit 1
        fi
    done
    # The statements of the fragments must be the same (their comment lines name their times).
    for build in "${builds[@]}"; do
        [ "$build" = ours ] ||
            cmp -s <(grep -av '^--' "${fragment[ours]}") <(grep -av '^--' "${fragment[$build]}") ||
            echo "$case: the statements of the fragments of ours and of the $build differ" >&2
    done
    printf '%s: fragment %s MB, mariadb-binlog output %s MB\n' "$case" \
        "$(($(stat -c %s "${fragment[ours]}") / 1000000))" \
        "$(($(stat -c %s "$peer_sql") / 1000000))"
    rm -f "${fragment[@]}" "$peer_sql"
    rm -rf "$dir/load-$case"
done

# One line per build for a case's backup or restore: "xa backup", "xa backup (baseline)".
report_builds() {
    local case=$1 step=$2 build name
    for build in "${builds[@]}"; do
        name="$case $step"
        [ "$build" = ours ] || name="$name ($build)"
        report "$name" "${line[$case-$step-$build]}"
    done
}

printf '%-24s %9s %9s %12s\n' tool "wall s" "CPU s" "peak RSS MB"
for case in "${cases[@]}"; do
    report_builds "$case" backup
    report "$case mariadb-binlog" "${line[$case-peer]}"
    report_builds "$case" restore
    report "$case client" "${line[$case-client]}"
done
