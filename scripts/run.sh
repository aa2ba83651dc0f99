#!/usr/bin/env bash
# Installs the packages, builds a release build and runs the program: without arguments the
# desktop program (without a display it says so in one line and exits 1), with arguments the
# command-line driver brisklyn-bench (make-task, run-task, ...; --help lists them). Relative
# paths in the arguments are taken from the folder the script was called in.
# BRISKLYN_RUN_BUILD names a build folder to run from as it stands, without installing or
# building (the tests run the README's lines on their own build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$#" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
    [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: no display for the desktop program (DISPLAY and WAYLAND_DISPLAY are unset);" \
        "headless: bash scripts/run.sh make-task|run-task ... (bash scripts/run.sh --help lists" \
        "them) or build-release/src/service/brisklyn-service" >&2
    exit 1
fi
build=${BRISKLYN_RUN_BUILD:-}
if [ -z "$build" ]; then
    build="$root/build-release"
    # Set-up output goes to standard error, so that what the program prints can be captured.
    (
        cd "$root"
        bash scripts/packages.sh
        cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLYN_TESTS=OFF >/dev/null
        cmake --build build-release -j "$(nproc)"
    ) >&2
fi
if [ "$#" -eq 0 ]; then
    exec "$build/src/app/brisklyn"
fi
exec "$build/bench/brisklyn-bench" "$@"
