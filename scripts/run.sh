#!/usr/bin/env bash
# Installs the packages, builds a release build and runs the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/packages.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLYN_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
for program in build-release/src/app/brisklyn build-release/bench/brisklyn-bench; do
    if [ -x "$program" ]; then exec "$program" "$@"; fi
done
echo "The desktop program is not built yet; the engine library and its tests are." >&2
