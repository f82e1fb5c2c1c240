#!/usr/bin/python3
"""How often a sampled screen of chat-client-win shows a whole screen while
messages arrive.

    win_screen_whole.py CLIENT SERVER [--wine WINE] [--rate 20] [--seconds 10]

Runs chat-client-win.exe under Wine in a tmux pane (as tests/windows/e2e_win.py
does) against chat-test-server, fills every history row, then has the relay
send RATE messages a second for SECONDS seconds while capture-pane samples the
pane as fast as it answers. A capture counts as whole when every history row
holds one received line, the lines in order and numbered one after another,
and the input row reads "> " and the text typed beforehand. Reports the share
of whole captures. Debian's python3 (python3-nacl).
"""
import argparse
import os
import re
import shutil
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "windows"))
import e2e_win  # noqa: E402  (the Windows end-to-end driver: its pane, session and record writer)

SENDER = "3c" * 32
TYPED = "typing"


def line_of(n):
    return "[Server] %s: m%05d" % (SENDER, n)


def whole(rows):
    """True when rows is a whole screen of consecutive message lines."""
    history, input_row = rows[:e2e_win.ROWS - 1], rows[e2e_win.ROWS - 1]
    if input_row.rstrip() != "> " + TYPED:
        return False
    numbers = []
    for row in history:
        m = re.fullmatch(r"\[Server\] %s: m(\d{5}) *" % SENDER, row)
        if not m:
            return False
        numbers.append(int(m.group(1)))
    return numbers == list(range(numbers[0], numbers[0] + len(numbers)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("client")
    parser.add_argument("server")
    parser.add_argument("--wine", default=shutil.which("wine") or "/usr/lib/wine/wine64")
    parser.add_argument("--rate", type=float, default=20.0)
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()
    e2e_win.ARGS = argparse.Namespace(client=os.path.abspath(args.client), server=os.path.abspath(args.server),
                                      wine=args.wine)

    with e2e_win.session() as s:
        identity = e2e_win.write_config(s.dir, s.server.address, s.server.key_hex)
        pane = s.client()
        s.server.expect(r"^hello identity=%s pow=0 .* signature=ok$" % identity, e2e_win.STEP_TIMEOUT)
        pane.wait_text("[Server] Connected. Press Esc to exit.")
        pane.wait_console_input()
        pane.type_text(TYPED)
        pane.wait_text("> " + TYPED)

        sent = 0
        for _ in range(e2e_win.ROWS):
            s.server.command("send %s %s" % (SENDER, ("m%05d" % sent).encode().hex()))
            sent += 1
        pane.wait_text(line_of(sent - 1))

        # The relay is fed from a thread of its own, so the rate does not
        # depend on how fast the pane answers.
        first = sent
        count = int(args.rate * args.seconds)
        stop = threading.Event()

        def feed():
            start = time.monotonic()
            for n in range(count):
                if stop.wait(max(0.0, start + n / args.rate - time.monotonic())):
                    return
                s.server.command("send %s %s" % (SENDER, ("m%05d" % (first + n)).encode().hex()))

        feeder = threading.Thread(target=feed)
        feeder.start()
        captures, whole_count = 0, 0
        try:
            while feeder.is_alive():
                captures += 1
                whole_count += whole(pane.capture())
        finally:
            stop.set()
            feeder.join()
        sent = first + count
        pane.wait_text(line_of(sent - 1))
        pane.keys("Escape")
        pane.exit_code()

    print("%d messages at %.0f a second; %d captures, %d whole (%.1f%%)"
          % (sent - e2e_win.ROWS, args.rate, captures, whole_count, 100.0 * whole_count / max(captures, 1)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
