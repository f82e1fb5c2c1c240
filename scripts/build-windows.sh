#!/usr/bin/env bash
# Cross-builds chat-client-win.exe with mingw-w64 in build-win and runs its
# tests under Wine. Exits non-zero when the build or a test fails.
#   scripts/build-windows.sh            build and test
#   scripts/build-windows.sh --no-test  build only
# Dependencies for Windows (static libsodium, GoogleTest) are built once and
# cached in build-win/deps; the end-to-end test's chat server is a native
# Linux program, built in build-win/native.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-win"
deps="$build/deps"
toolchain="$root/cmake/mingw-w64.cmake"
jobs="$(nproc)"
run_tests=1
for arg in "$@"; do
  case "$arg" in
    --no-test) run_tests=0 ;;
    *) echo "build-windows.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh" --windows
mkdir -p "$deps"

"$root/scripts/build-libsodium-mingw.sh" "$deps/libsodium"

if [ ! -f "$deps/googletest/lib/libgtest.a" ]; then
  cmake -S /usr/src/googletest -B "$deps/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    -DCMAKE_INSTALL_PREFIX="$deps/googletest" >/dev/null
  cmake --build "$deps/googletest-build" -j"$jobs" >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
fi

# The chat server that the end-to-end test drives runs natively.
cmake -S "$root" -B "$build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/native" -j"$jobs" --target chat-test-server >/dev/null

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCHAT_MINGW_SODIUM_PREFIX="$deps/libsodium" \
  -DGTest_DIR="$deps/googletest/lib/cmake/GTest" \
  -DCHAT_NATIVE_TEST_SERVER="$build/native/tests/server/chat-test-server" >/dev/null
cmake --build "$build" -j"$jobs"

[ "$run_tests" -eq 1 ] || exit 0

export WINEDEBUG=-all
export WINEPREFIX="$build/wineprefix"
wineserver_bin="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
trap '"$wineserver_bin" -k >/dev/null 2>&1 || true' EXIT
# Wine's background processes must not inherit ctest's pipes, or ctest waits
# for them to end; start them here with their streams on /dev/null.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
CTEST_JOBS="${CTEST_JOBS:-4}" "$root/scripts/run-ctest.sh" "$build"
