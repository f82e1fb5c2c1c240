#!/usr/bin/env bash
# Runs the tests of one build tree, the way every script here runs them: all
# output of a failed test, no tests found is an error.
#   scripts/run-ctest.sh BUILD_DIR [extra ctest arguments...]
# CTEST_JOBS (default: the number of cores) tests run side by side; a test
# without a timeout of its own gets CTEST_TIMEOUT seconds (default 600).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [ctest arguments...]" >&2; exit 2; }
build=$1
shift
exec ctest --test-dir "$build" --no-tests=error --output-on-failure \
  -j"${CTEST_JOBS:-$(nproc)}" --timeout "${CTEST_TIMEOUT:-600}" "$@"
