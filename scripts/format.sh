#!/usr/bin/env bash
# Formats every C++ source and header of src/, tests/, bench/ and tools/ in place with the
# .clang-format at the root (clang-format 14, the one Debian 12 ships).
#   bash scripts/format.sh           format the files
#   bash scripts/format.sh --check   change nothing; list the files that would change and exit 1
#                                    when there are any
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
    echo "format.sh: $format not found (apt-get install clang-format)" >&2
    exit 2
fi

mapfile -d '' files < <(find src tests bench tools -type f \( -name '*.cpp' -o -name '*.h' \) \
    -print0 | sort -z)

jobs=$(nproc)
if [ "${1:-}" = "--check" ]; then
    changed=$(printf '%s\0' "${files[@]}" |
        xargs -0 -n 50 -P "$jobs" "$format" --style=file --dry-run 2>&1 |
        sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
    [ -z "$changed" ] && exit 0
    echo "$changed"
    exit 1
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$jobs" "$format" --style=file -i
