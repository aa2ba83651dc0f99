#!/usr/bin/env bash
# Runs "brisklyn-bench binlog-file" over every binary log that Debian's
# mariadb-test-data package installs, one file at a time. Each run must end with 0 (converted)
# or 1 (refused, with "FILE: offset N: reason" lines on standard error): never a crash, a
# sanitizer report or a hang.
#   binlog-file-tool.sh BRISKLYN_BENCH
set -uo pipefail
tool=$1
data=/usr/share/mysql/mysql-test
[ -d "$data" ] || { echo "mariadb-test-data is not installed" >&2; exit 1; }
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=86"
out=$(mktemp -d /tmp/brisklyn-binlog-tool.XXXXXX)
trap 'rm -rf "$out"' EXIT
files=0
failed=0
while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = "fe62696e" ] || continue
    files=$((files + 1))
    timeout 120 "$tool" binlog-file "$f" --out "$out/body.sql" 2>"$out/stderr"
    rc=$?
    if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
        echo "$f: exit status $rc" >&2
        cat "$out/stderr" >&2
        failed=1
    elif [ "$rc" -eq 1 ] && ! grep -q "^$f: offset [0-9]*: ." "$out/stderr"; then
        echo "$f: refused without a reason line" >&2
        cat "$out/stderr" >&2
        failed=1
    fi
done < <(find "$data" -type f -size -64M -print0 | xargs -0 grep -l -a -m1 $'\xfebin' -- 2>/dev/null | tr '\n' '\0')
echo "$files binary logs"
[ "$files" -ge 30 ] || { echo "fewer binary logs than expected" >&2; exit 1; }
exit "$failed"
