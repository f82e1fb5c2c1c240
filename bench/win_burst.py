#!/usr/bin/python3
"""How long a burst of received messages takes to reach the Windows program's
screen under Wine.

    win_burst.py CLIENT_EXE SERVER [COUNT [RUNS]] [--wine WINE]

Runs chat-client-win.exe under Wine in a tmux pane (as tests/windows/e2e_win.py
does) against chat-test-server, has the relay write COUNT small frames
(default 10,000) in one write, and reports the time from the end of that
write until the burst's last line is on the pane. The pane is polled, so a
figure carries up to one poll (about 10 ms plus a tmux call) of slack. Set
WINEPREFIX to a prefix that is already set up (build-win/wineprefix after a
test run) to keep Wine's first start out of the way.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "windows"))
import e2e_win  # noqa: E402  (the Windows end-to-end driver's pane and relay)

KEY = "d4" * 32
WAIT = 300  # seconds; the read-by-read loop needed several for 10,000 under Wine


def one_burst(session, pane, count, run):
    server = session.server
    prefix = "run %d " % run
    start = len(server.lines)
    server.command("burst %d %s %s" % (count, KEY, prefix.encode().hex()))
    last = "[Server] %s: %s%06d" % (KEY, prefix, count - 1)
    deadline = time.monotonic() + WAIT
    while not any(row.rstrip() == last for row in pane.capture()):
        if time.monotonic() > deadline:
            raise AssertionError("the burst's last line never showed:\n%s" % "\n".join(pane.capture()))
        time.sleep(0.01)
    seen = time.monotonic_ns()
    written = int(server.wait_line(r"^burst written connection=\d+ frames=%d steady_ns=(\d+)$" % count, 5, start)
                  .group(1))
    return (seen - written) / 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("client")
    parser.add_argument("server")
    parser.add_argument("count", nargs="?", type=int, default=10000)
    parser.add_argument("runs", nargs="?", type=int, default=3)
    parser.add_argument("--wine", default="wine")
    args = parser.parse_args()
    e2e_win.ARGS = argparse.Namespace(client=os.path.abspath(args.client), server=os.path.abspath(args.server),
                                      wine=args.wine)
    os.environ.setdefault("WINEDEBUG", "-all")
    with e2e_win.session() as session:
        e2e_win.write_config(session.dir, session.server.address, session.server.key_hex)
        pane = session.client()
        pane.wait_text("Connected. Press Esc to exit.", 120)
        print("%d frames per burst, %dx%d pane" % (args.count, e2e_win.COLS, e2e_win.ROWS))
        for run in range(1, args.runs + 1):
            ms = one_burst(session, pane, args.count, run)
            print("run %d: from the end of the relay's write to the last line on the pane %8.1f ms" % (run, ms))
            sys.stdout.flush()
        pane.keys("Escape")
        pane.exit_code()
    return 0


if __name__ == "__main__":
    sys.exit(main())
