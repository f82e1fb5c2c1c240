#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, and nothing
# that is already there. Every other script calls this first.
#   scripts/install-deps.sh            packages for the Linux build and tests
#   scripts/install-deps.sh --windows  also the mingw-w64 cross compiler and Wine
#   scripts/install-deps.sh --fuzz     also clang's fuzzer runtime
set -euo pipefail

# Linux build: compiler, CMake and its make generator, pkg-config (libsodium,
# ncursesw), the libraries; tests: GoogleTest, and Debian's python3 with pyte
# (the end-to-end screen) and PyNaCl (the relay program's own client).
packages=(
  cmake g++ make pkg-config
  libsodium-dev libboost1.81-dev libncurses-dev libgtest-dev
  python3-pyte python3-nacl
)
for arg in "$@"; do
  case "$arg" in
    # The cross compiler, Wine for the tests, tmux for their console, GoogleTest's
    # sources to cross-build; libsodium's Debian source package needs dpkg-dev to
    # unpack and the autotools when its configure script must be made again.
    --windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64 tmux googletest
                          autoconf automake libtool dpkg-dev) ;;
    --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    *) echo "install-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
