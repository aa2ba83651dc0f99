#!/usr/bin/env bash
# The test command: installs what is needed, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer), starts two private MariaDB servers and the FTP/SFTP test servers
# and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/packages.sh

build=${BRISKLYN_TEST_BUILD:-build-test}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKLYN_TESTS=ON -DBRISKLYN_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
cmake --build "$build" -j "$jobs"
# CMake's default generator builds too (the full build above is Ninja's): one small library
# with its layer check, from a plain configuration, which builds no tests and must hold none of
# their hold points.
cmake -S . -B "$build/makefiles" -G "Unix Makefiles" >/dev/null
cmake --build "$build/makefiles" -j "$jobs" --target brisklyn_platform >/dev/null
if grep -q BRISKLYN_TEST_HOLD "$build/makefiles/src/libbrisklyn_platform.a"; then
    echo "test.sh: a build without the tests holds the test hold point" >&2
    exit 1
fi

servers=$(mktemp -d /tmp/brisklyn-test-servers.XXXXXX)
chmod 755 "$servers"  # the SFTP test users reach their homes below it
cleanup() {
    bash scripts/test-server.sh stop "$servers/one" || true
    bash scripts/test-server.sh stop "$servers/two" || true
    bash scripts/test-ftp-servers.sh stop "$servers/ftp" || true
    rm -rf "$servers"
}
trap cleanup EXIT INT TERM
bash scripts/test-server.sh start "$servers/one" 1 BRISKLYN_TEST
bash scripts/test-server.sh start "$servers/two" 2 BRISKLYN_TEST2
bash scripts/test-ftp-servers.sh start "$servers/ftp"
# shellcheck disable=SC1091
. "$servers/one/env"
# shellcheck disable=SC1091
. "$servers/two/env"
# shellcheck disable=SC1091
. "$servers/ftp/env"
export BRISKLYN_REQUIRE_DB=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

# The binary-log replay tests read back what the shared server logged between two positions,
# and the selective-fragment tests restore a whole fragment of it (account statements of other
# tests included, which a fragment keeps whatever its selection), so they run alone, after
# everything else, with no other test writing to that log meanwhile. So does the copy whose
# destination account holds rights on its own database only: another test's account statements
# in its fragment would need more.
alone='^(BinlogReplay|SelectiveFragment|CopyMissingObjects)[.]'
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -E "$alone"
ctest --test-dir "$build" --output-on-failure --timeout 900 -R "$alone"

