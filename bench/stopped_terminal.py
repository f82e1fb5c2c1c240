#!/usr/bin/python3
"""What a terminal that stops taking output costs the memory.

    stopped_terminal.py CLIENT SERVER [stopped|stalled|reading ...] [--lines N] [--rate R]

Starts the real chat-client in a pseudo-terminal (read through pyte) against
chat-test-server, then for each named way (all three by default, each on a
fresh client):

- stopped: Ctrl-S stops the terminal's output, as a person does;
- stalled: nobody reads the terminal, as behind a stalled ssh session, so
  the program's writes wait once the pty's buffer is full;
- reading: the terminal reads all along, for comparison.

The relay then writes N lines (default 400) of 1,000,000 bytes each, R of them a
second (default 50, about 400 Mbit/s; 0: as fast as the relay seals them),
and a short last line. Paced, the figures show what the stopped terminal
holds back; unpaced, the reader's decoding of megabyte lines falls behind the
relay whether the terminal reads or not, and the figures show that too.
Reported: the resident memory's growth at its peak and once the
relay has written everything and the program has had a few seconds to settle;
then the terminal reads again (Ctrl-Q, or the reading resumes), and the time
from then until the last line stands above the input row, with the resident
memory's growth at that point. Debian's python3: it is the one that sees
python3-pyte.
"""
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
import harness  # noqa: E402  (the end-to-end tests' pty and relay drivers)

KEY, LAST_KEY = "b5" * 32, "7a" * 32
LINE_BYTES = 1_000_000
SETTLE = 3  # seconds the program has, once everything is written, before the figures
WAIT = 600  # seconds


def stop_output(t):
    t.type(b"\x13")  # Ctrl-S


def start_output(t):
    t.type(b"\x11")  # Ctrl-Q


WAYS = {
    "stopped": (stop_output, start_output),
    "stalled": (harness.Terminal.pause_reading, harness.Terminal.resume_reading),
    "reading": (lambda t: None, lambda t: None),
}


def run(server, t, way, count, rate):
    pid = t.proc.pid
    stop, resume = WAYS[way]
    before = harness.memory_mib(pid, "VmRSS")
    stop(t)
    began = time.monotonic()
    for i in range(count):
        if rate:
            time.sleep(max(0.0, began + i / rate - time.monotonic()))
        server.command("sendlong %s %d %s" % (KEY, LINE_BYTES, ("%03d-" % (i % 1000)).encode().hex()))
    last = "the last line"
    start = len(server.lines)
    # Written once every line before it is out of the relay.
    server.command("burst 1 %s %s" % (LAST_KEY, last.encode().hex()))
    server.wait_line(r"^burst written ", WAIT, start)
    time.sleep(SETTLE)
    settled = harness.memory_mib(pid, "VmRSS") - before
    resumed = time.monotonic()
    resume(t)
    shown = LAST_KEY + ": " + last + "000000"
    t.wait(lambda t: t.lines()[-2] == shown, WAIT, "the last line above the input row")
    took = (time.monotonic() - resumed) * 1000
    peak = harness.memory_mib(pid, "VmHWM") - before
    final = harness.memory_mib(pid, "VmRSS") - before
    pace = "%d a second" % rate if rate else "unpaced"
    print("%s: %d lines of %d bytes, %s: resident memory grew by %.1f MiB at its peak, %.1f MiB %d s after the "
          "relay's last write; the last line on screen %.0f ms after the terminal read again, resident memory "
          "then %.1f MiB above the start" % (way, count, LINE_BYTES, pace, peak, settled, SETTLE, took, final))


def take_number(args, option, default):
    """The value of `--option N` in args (removed from them); None if N is no number."""
    if option not in args:
        return default
    at = args.index(option)
    if at + 1 >= len(args) or not args[at + 1].isdigit():
        return None
    value = int(args[at + 1])
    del args[at:at + 2]
    return value


def main(argv):
    args = argv[3:]
    count = take_number(args, "--lines", 400)
    rate = take_number(args, "--rate", 50)
    if len(argv) < 3 or count is None or rate is None or any(name not in WAYS for name in args):
        sys.stderr.write(__doc__)
        return 2
    client, server_program = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    for way in args or list(WAYS):
        # A fresh client for each way, so each one's memory is its own.
        with harness.session(client, server_program) as s:
            t = harness.connected_client(s)
            run(s.server, t, way, count, rate)
            t.type(b"\x1b")
            t.wait_exit(60)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
