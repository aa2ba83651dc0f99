#!/usr/bin/env bash
# Installs the packages, builds a release build and runs the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Set-up output goes to standard error, so that what the program prints can be captured.
{
    bash scripts/packages.sh
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLYN_TESTS=OFF >/dev/null
    cmake --build build-release -j "$(nproc)"
} >&2
if [ -x build-release/src/app/brisklyn ]; then exec build-release/src/app/brisklyn "$@"; fi
# Until the desktop program exists: the command-line driver, its subcommands listed when no
# arguments are given.
[ "$#" -gt 0 ] || set -- --help
exec build-release/bench/brisklyn-bench "$@"
