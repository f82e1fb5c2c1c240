#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux
# suite, then the Windows program's suite under Wine.
#   scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
"$root/scripts/install-deps.sh" --windows
"$root/scripts/build.sh" "$build" "$@"
"$root/scripts/run-ctest.sh" "$build"
"$root/scripts/build-windows.sh"
