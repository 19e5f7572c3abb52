#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the end-to-end tests under Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
start=$SECONDS
cmake --build "$BUILD_DIR" -j"$(nproc)"
built=$SECONDS
# One virtual display for the whole run; the web view tests need it, the others ignore it. A test
# that runs longer than TEST_TIMEOUT seconds (the longest takes a few minutes at most) fails, so one
# that hangs can't hold up the run; tests that set a time-out of their own keep it.
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout "${TEST_TIMEOUT:-600}" "$@" || status=$?
echo "test.sh: build $((built - start)) s, tests $((SECONDS - built)) s"
exit $status
