#!/usr/bin/env bash
# Installs the packages, builds a release build and runs the desktop program; with arguments,
# runs the command-line driver brisklyn-bench instead (its subcommand first: make-task,
# run-task, ...; --help lists them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "$#" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
    [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: no display for the desktop program (DISPLAY and WAYLAND_DISPLAY are unset);" \
        "headless: bash scripts/run.sh make-task|run-task ... (bash scripts/run.sh --help lists" \
        "them) or build-release/src/service/brisklyn-service" >&2
    exit 1
fi
# Set-up output goes to standard error, so that what the program prints can be captured.
{
    bash scripts/packages.sh
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLYN_TESTS=OFF >/dev/null
    cmake --build build-release -j "$(nproc)"
} >&2
if [ "$#" -gt 0 ]; then
    exec build-release/bench/brisklyn-bench "$@"
fi
exec build-release/src/app/brisklyn
