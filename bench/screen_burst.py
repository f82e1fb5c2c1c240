#!/usr/bin/python3
"""How long a burst of received messages takes to reach the screen.

    screen_burst.py CLIENT SERVER [COUNT [RUNS]]

Starts the real chat-client in a pseudo-terminal (read through pyte) against
chat-test-server, has the relay write COUNT small frames (default 10,000) in
one write, and reports the time from the end of that write until the newest
line stands directly above the input row with the lines before it in order.
Each run adds COUNT lines to the history of the same client, so later runs
show whether the cost grows with the history. Debian's python3: it is the one
that sees python3-pyte.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402  (the end-to-end tests' pty and relay drivers)

KEY = "b5" * 32
WAIT = 300  # seconds; the old one-line-per-pass reader needs about 100 for 10,000


def one_burst(server, terminal, count, run):
    # Each run's lines carry its number, so no run's screen matches another's.
    prefix = "run %d " % run
    start = len(server.lines)
    sent = time.monotonic_ns()
    server.command("burst %d %s %s" % (count, KEY, prefix.encode().hex()))
    expected = [KEY + ": " + prefix + "%06d" % n for n in range(count - (harness.ROWS - 1), count)]
    seen = []

    def shown(t):
        if t.lines()[:-1] == expected:
            seen.append(time.monotonic_ns())
            return True
        return False

    terminal.wait(shown, WAIT, "the newest %d burst lines" % len(expected))
    written = int(server.wait_line(r"^burst written connection=\d+ frames=%d steady_ns=(\d+)$" % count, 5, start)
                  .group(1))
    return (written - sent) / 1e6, (seen[0] - written) / 1e6


def main(argv):
    if len(argv) not in (3, 4, 5):
        sys.stderr.write(__doc__)
        return 2
    client, server_program = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    count = int(argv[3]) if len(argv) > 3 else 10000
    runs = int(argv[4]) if len(argv) > 4 else 3
    with harness.session(client, server_program) as session:
        server = session.server
        terminal = harness.connected_client(session)
        print("%d frames per burst, %dx%d terminal" % (count, harness.COLS, harness.ROWS))
        for run in range(1, runs + 1):
            write_ms, screen_ms = one_burst(server, terminal, count, run)
            print("run %d (history of %6d lines before it): relay's write took %7.1f ms; "
                  "from its end to the last line on screen %7.1f ms"
                  % (run, 1 + (run - 1) * count, write_ms, screen_ms))
        terminal.type(b"\x1b")
        terminal.wait_exit(20)
        return 0

if __name__ == "__main__":
    sys.exit(main(sys.argv))
