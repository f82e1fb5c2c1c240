#!/usr/bin/env bash
# Builds chat-client and starts it in the current directory, where it keeps
# its client.conf.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build" -DCHAT_BUILD_TESTS=OFF -DCHAT_BUILD_BENCH=OFF >&2
exec "$root/build/linux/chat-client"
