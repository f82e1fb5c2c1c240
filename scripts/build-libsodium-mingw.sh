#!/usr/bin/env bash
# Builds a static libsodium for x86_64-w64-mingw32 from Debian's own source
# package (Debian ships no Windows build) and installs it under PREFIX.
#   scripts/build-libsodium-mingw.sh [PREFIX]   (default: build-win/deps/libsodium)
# The result is cached: a PREFIX that already holds lib/libsodium.a is kept.
# apt runs with a private state directory so the system's apt state is left alone.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${1:-$root/build-win/deps/libsodium}"
work="$(dirname "$prefix")/libsodium-src"
host=x86_64-w64-mingw32

if [ -f "$prefix/lib/libsodium.a" ] && [ -f "$prefix/include/sodium.h" ]; then
  exit 0
fi

apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: > "$apt_dir/sources.list"
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    > "$apt_dir/sources.list.d/debian.sources"
fi
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list"
fi
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
)

src="$(find "$work" -maxdepth 1 -type d -name 'libsodium-1.*' 2>/dev/null | head -n1)"
if [ -z "$src" ]; then
  apt-get "${apt_opts[@]}" update -qq
  (cd "$work" && apt-get "${apt_opts[@]}" source -qq libsodium)
  src="$(find "$work" -maxdepth 1 -type d -name 'libsodium-1.*' | head -n1)"
fi
[ -n "$src" ] || { echo "build-libsodium-mingw.sh: no libsodium source unpacked" >&2; exit 1; }

cd "$src"
# autogen.sh would try to download config.guess; autoreconf uses the installed one.
[ -x configure ] || autoreconf -fi
mkdir -p "$work/build"
cd "$work/build"
"$src/configure" --host="$host" --disable-shared --enable-static \
  --prefix="$prefix" --quiet CFLAGS="-O2"
make -j"$(nproc)" >/dev/null
make install >/dev/null
echo "libsodium for $host installed in $prefix"
