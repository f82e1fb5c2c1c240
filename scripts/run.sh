#!/usr/bin/env bash
# Builds chat-client and starts it in the current directory, where it keeps
# its client.conf.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target chat-client >&2
exec "$root/build/linux/chat-client"
