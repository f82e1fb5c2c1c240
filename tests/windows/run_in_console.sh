#!/bin/sh
# Runs a Windows test program under Wine with a console on its standard
# input (a tmux pane), relays its output and ends with its exit code.
#   run_in_console.sh WINE PROGRAM.exe [ARGS...]
# Gives up after CHAT_CONSOLE_TEST_TIMEOUT seconds (default 300).
set -eu
wine="$1"
shift
work="$(mktemp -d)"
socket="chat-console-test-$$"
cleanup() {
  tmux -f /dev/null -L "$socket" kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

quoted=""
for arg in "$wine" "$@"; do
  quoted="$quoted '$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")'"
done
tmux -f /dev/null -L "$socket" new-session -d -x 120 -y 40 \
  "$quoted >'$work/output' 2>&1; echo \$? >'$work/status.tmp'; mv '$work/status.tmp' '$work/status'; sleep 60"

limit="${CHAT_CONSOLE_TEST_TIMEOUT:-300}"
waited=0
while [ ! -f "$work/status" ]; do
  if [ "$waited" -ge $((limit * 10)) ]; then
    cat "$work/output" 2>/dev/null || true
    echo "run_in_console.sh: no result within ${limit}s" >&2
    exit 1
  fi
  sleep 0.1
  waited=$((waited + 1))
done
cat "$work/output"
exit "$(cat "$work/status")"
