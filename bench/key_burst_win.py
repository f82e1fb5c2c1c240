#!/usr/bin/python3
"""How fast chat-client-win.exe under Wine takes keys typed in bulk.

    key_burst_win.py CLIENT SERVER [RUNS] [--wine WINE] [--until-sent]

In a tmux pane (as tests/windows/e2e_win.py runs it), against chat-test-server,
each run starts a client and
  1. types 1,000 characters in one tmux command and reports the time until
     the input row shows the end of that line;
  2. types 300 more characters and Esc right after them and reports the time
     until the program has ended.
The pane is read with capture-pane every 20 ms, which bounds the resolution.
With --until-sent, step 1 types Enter after the 1,000 characters and times
until the relay has the line: that works for a program whose input row shows
the start of a long line instead of its end.
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "windows"))
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
import e2e_win  # noqa: E402  (its tmux pane and client.conf writer)
from chat_test_support import RelayProgram  # noqa: E402

POLL = 0.02
WAIT = 120  # seconds; the one-key-per-pass loop needed about 32 for 1,000 keys


def typed_text(count, salt):
    return "".join(chr(ord("a") + (i * 7 + salt) % 26) for i in range(count))


def wait_for(what, predicate):
    start = time.monotonic()
    while not predicate():
        if time.monotonic() - start > WAIT:
            raise AssertionError("%s never happened within %ss" % (what, WAIT))
        time.sleep(POLL)


def one_run(server, directory, run):
    identity = e2e_win.write_config(directory, server.address, server.key_hex)
    pane = e2e_win.Pane(directory, "%s %s 2>.stderr" % (e2e_win.ARGS.wine, e2e_win.ARGS.client))
    try:
        server.expect(r"^hello identity=%s pow=0 .* signature=ok$" % identity, e2e_win.STEP_TIMEOUT)
        pane.wait_text("[Server] Connected. Press Esc to exit.")
        pane.wait_console_input()

        first = typed_text(1000, run)
        end_in_view = "> " + first[-(e2e_win.COLS - 3):]
        start = time.monotonic()
        pane.type_text(first)
        if e2e_win.ARGS.until_sent:
            pane.keys("Enter")
            server.expect(r"^packet identity=%s .* payload=%s$" % (identity, first.encode().hex()), WAIT)
        else:
            wait_for("the end of 1,000 keys on the input row",
                     lambda: pane.capture()[e2e_win.ROWS - 1].rstrip() == end_in_view)
        typing_s = time.monotonic() - start

        start = time.monotonic()
        pane.type_text(typed_text(300, run + 1))
        pane.keys("Escape")
        code = pane.exit_code(WAIT)
        quit_s = time.monotonic() - start
        if code != 0:
            raise AssertionError("exit code %d after Esc" % code)
        return typing_s, quit_s
    finally:
        pane.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("client")
    parser.add_argument("server")
    parser.add_argument("runs", nargs="?", type=int, default=3)
    parser.add_argument("--wine", default=shutil.which("wine") or "/usr/lib/wine/wine64")
    parser.add_argument("--until-sent", action="store_true")
    args = parser.parse_args()
    args.client = os.path.abspath(args.client)
    e2e_win.ARGS = args
    with RelayProgram(os.path.abspath(args.server)) as server:
        for run in range(1, args.runs + 1):
            with tempfile.TemporaryDirectory(prefix="chat-key-burst-", ignore_cleanup_errors=True) as directory:
                typing_s, quit_s = one_run(server, directory, run)
            print("run %d: 1,000 keys %s after %.2f s; Esc after 300 more keys ended it after %.2f s"
                  % (run, "and Enter sent" if args.until_sent else "on the input row", typing_s, quit_s), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
