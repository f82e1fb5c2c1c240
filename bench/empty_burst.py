#!/usr/bin/python3
"""How long lines take to reach the screen behind messages with nothing to show.

    empty_burst.py CLIENT SERVER [RUNS]

Starts the real chat-client in a pseudo-terminal (read through pyte) against
chat-test-server and has the relay write, in one write each: one line after
2,000 empty packets, one line after 2,000 frames that do not open, and 200
lines each after 10 of either (2,000 in all). Reports the time from the end
of each write until its newest lines are the last on screen, in order.
Debian's python3: it is the one that sees python3-pyte.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402  (the end-to-end tests' pty and relay drivers)

KEY = "c7" * 32
WAIT = float(os.environ.get("EMPTY_BURST_WAIT", "120"))  # seconds; the reader that stopped at every empty message needs about 20 per case
CASES = [  # lines, filler frames before each line, filler kind
    (1, 2000, "empty"),
    (1, 2000, "unopenable"),
    (200, 10, "empty"),
    (200, 10, "unopenable"),
]


def one_case(server, terminal, lines, filler, kind, tag):
    prefix = "%s " % tag
    start = len(server.lines)
    server.command("burst %d %s %s %d %s" % (lines, KEY, prefix.encode().hex(), filler, kind))
    shown_rows = min(lines, harness.ROWS - 1)
    expected = [KEY + ": " + prefix + "%06d" % n for n in range(lines - shown_rows, lines)]
    seen = []

    def shown(t):
        # A short history stands at the top, a long one ends above the input row.
        if [row for row in t.lines()[:-1] if row.strip()][-shown_rows:] == expected:
            seen.append(time.monotonic_ns())
            return True
        return False

    terminal.wait(shown, WAIT, "the newest lines of %s" % tag)
    written = int(server.wait_line(r"^burst written connection=\d+ frames=%d steady_ns=(\d+)$" % lines, 5, start)
                  .group(1))
    return (seen[0] - written) / 1e6


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    client, server_program = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    runs = int(argv[3]) if len(argv) > 3 else 3
    with harness.session(client, server_program) as session:
        server = session.server
        terminal = harness.connected_client(session)
        for run in range(1, runs + 1):
            for n, (lines, filler, kind) in enumerate(CASES):
                ms = one_case(server, terminal, lines, filler, kind, "r%dc%d" % (run, n))
                print("run %d: %3d line(s), each after %4d %-10s frames: last line on screen %8.1f ms "
                      "after the write" % (run, lines, filler, kind, ms))
                sys.stdout.flush()
        terminal.type(b"\x1b")
        terminal.wait_exit(20)
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
