#!/usr/bin/python3
"""What long lines and long histories cost the screen and the memory.

    history_load.py CLIENT SERVER [long|lines|megabytes ...]

Starts the real chat-client in a pseudo-terminal (read through pyte) against
chat-test-server and runs the named loads (all three by default):

- long: one line of 16,000,000 printable ASCII bytes, then ten short messages
  one at a time, each timed from the relay command to the row above the input
  row showing it, then ten typed keys, each timed to its echo on the input
  row; and the peak resident memory's growth over the run.
- lines: 200,000 short lines, then 400,000 more; the resident memory after
  each, and the newest lines on screen in order.
- megabytes: 300 lines of 1,000,000 bytes each; the resident memory after them.

Debian's python3: it is the one that sees python3-pyte.
"""
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
import harness  # noqa: E402  (the end-to-end tests' pty and relay drivers)

KEY = "b5" * 32
WAIT = 600  # seconds


def above_input(t):
    return t.lines()[-2]


def send_and_time(server, t, text):
    start = time.monotonic()
    server.command("send %s %s" % (KEY, text.encode().hex()))
    t.wait(lambda t: above_input(t) == KEY + ": " + text, WAIT, text)
    return (time.monotonic() - start) * 1000


def long_line(server, t, pid):
    before = harness.memory_mib(pid, "VmRSS")
    size = 16_000_000
    start = time.monotonic()
    server.command("sendlong %s %d %s" % (KEY, size, b"0123456789abcdefghijklmnopqrstuvwxyz".hex()))
    server.wait_line(r"^sendlong written bytes=%d$" % size, WAIT)
    # Lines reach the screen in order: the line after it shows it has come.
    send_and_time(server, t, "after the long line")
    print("long: 16,000,000-byte line and the next on screen after %.0f ms" % ((time.monotonic() - start) * 1000))
    messages = [send_and_time(server, t, "short message %d" % i) for i in range(10)]
    keys = []
    for i in range(10):
        start = time.monotonic()
        t.type("k")
        t.wait(lambda t: t.lines()[-1] == "> " + "k" * (i + 1), WAIT, "typed key %d" % i)
        keys.append((time.monotonic() - start) * 1000)
    peak = harness.memory_mib(pid, "VmHWM")
    print("long: short messages on screen: median %.1f ms, worst %.1f ms (%s)"
          % (statistics.median(messages), max(messages), ", ".join("%.1f" % m for m in messages)))
    print("long: typed keys echoed: median %.1f ms, worst %.1f ms" % (statistics.median(keys), max(keys)))
    print("long: resident before %.1f MiB, peak %.1f MiB: grown by %.1f MiB (%.2f times the line)"
          % (before, peak, peak - before, (peak - before) * 1024 * 1024 / size))
    t.type(b"\x7f" * 10)


def burst(server, t, count, run):
    prefix = "run %d " % run
    server.command("burst %d %s %s" % (count, KEY, prefix.encode().hex()))
    expected = [KEY + ": " + prefix + "%06d" % n for n in range(count - (harness.ROWS - 1), count)]
    t.wait(lambda t: t.lines()[:-1] == expected, WAIT, "the newest %d lines of run %d in order" % (len(expected), run))


def many_lines(server, t, pid):
    burst(server, t, 200_000, 1)
    after_first = harness.memory_mib(pid, "VmRSS")
    burst(server, t, 200_000, 2)
    burst(server, t, 200_000, 3)
    after_more = harness.memory_mib(pid, "VmRSS")
    print("lines: resident after 200,000 lines %.1f MiB, after 400,000 more %.1f MiB: grown by %.1f MiB"
          % (after_first, after_more, after_more - after_first))


def megabyte_lines(server, t, pid):
    size = 1_000_000
    for i in range(300):
        server.command("sendlong %s %d %s" % (KEY, size, ("%03d-" % i).encode().hex()))
    server.wait_line(r"^sendlong written bytes=%d$" % size, WAIT)
    send_and_time(server, t, "after the megabyte lines")
    print("megabytes: resident after 300 lines of 1,000,000 bytes %.1f MiB (peak %.1f MiB)"
          % (harness.memory_mib(pid, "VmRSS"), harness.memory_mib(pid, "VmHWM")))


LOADS = {"long": long_line, "lines": many_lines, "megabytes": megabyte_lines}


def main(argv):
    if len(argv) < 3 or any(name not in LOADS for name in argv[3:]):
        sys.stderr.write(__doc__)
        return 2
    client, server_program = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    for name in argv[3:] or list(LOADS):
        # A fresh client for each load, so each one's memory is its own.
        with harness.session(client, server_program) as s:
            t = harness.connected_client(s)
            LOADS[name](s.server, t, t.proc.pid)
            t.type(b"\x1b")
            t.wait_exit(60)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
