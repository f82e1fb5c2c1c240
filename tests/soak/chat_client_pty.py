"""chat-client in a pseudo-terminal against a relay that misbehaves after the
handshake; one case per run:
    chat_client_pty.py CLIENT SERVER CASE

silent_server: the relay says nothing for a long while; the client keeps
    taking keys, sends what is typed and ends on Esc.
flood: the relay floods 100,000 small frames; the screen keeps drawing them
    in order, keys are still taken and Esc still ends the program.
"""
import os
import re
import shutil
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402  (the end-to-end tests' pty and relay drivers)

STEP_TIMEOUT = 20
SILENCE_SECONDS = 12
FLOOD_FRAMES = 100000
FLOOD_KEY = "5e" * 32


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def own_loopback():
    # Derived from the pid like the C++ soak tests: 127.192.0.0/10 is theirs.
    pid = os.getpid() & 0x3FFFFF
    return "127.%d.%d.%d" % (192 + (pid >> 16), (pid >> 8) & 0xFF, pid & 0xFF)


class Session:
    def __init__(self):
        self.dir = harness.make_workdir()
        self.server = harness.Server(SERVER, address=own_loopback())
        self.terminal = None

    def connect(self):
        identity = harness.write_config(self.dir, self.server.address, self.server.key_hex)
        self.terminal = harness.Terminal(CLIENT, self.dir)
        self.server.wait_line(r"^hello identity=%s " % identity, STEP_TIMEOUT)
        self.terminal.wait_text("Connected. Press Esc to exit.", STEP_TIMEOUT)
        return self.terminal, identity

    def close(self):
        if self.terminal:
            self.terminal.close()
        self.server.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def send_line_and_see_it_leave(session, t, identity, text):
    t.type(text)
    t.wait_text("> " + text, STEP_TIMEOUT)
    start = len(session.server.lines)
    t.type(b"\r")
    session.server.wait_line(r"^packet identity=%s type=2 .*payload=%s$" % (identity, text.encode().hex()),
                             STEP_TIMEOUT, start)
    t.wait(lambda t: t.screen.display[harness.ROWS - 1].rstrip() == ">", STEP_TIMEOUT, "the input row cleared")


def quit_with_escape(t):
    t.type(b"\x1b")
    code = t.wait_exit(STEP_TIMEOUT)
    check(code == 0, "exit code after Esc: %r" % code)
    t.settle_output()
    lines = [l for l in t.lines() if l]
    check(lines and lines[-1] == "Exiting.", "last line after Esc: %r" % (lines[-1:] or None))
    check(t.stderr() == "", "standard error: %r" % t.stderr())


def case_silent_server():
    s = Session()
    try:
        t, identity = s.connect()
        deadline = time.monotonic() + SILENCE_SECONDS
        n = 0
        while time.monotonic() < deadline:
            time.sleep(2)
            send_line_and_see_it_leave(s, t, identity, "still here %d" % n)
            n += 1
        t.wait_text("still here %d" % (n - 1), STEP_TIMEOUT)
        history = [l for l in t.lines()[:-1] if l]
        check(history == ["Connected. Press Esc to exit."] + ["still here %d" % i for i in range(n)],
              "history after the silence: %r" % history)
        quit_with_escape(t)
    finally:
        s.close()


FLOOD_LINE = re.compile(r"^%s: flood (\d{6})$" % FLOOD_KEY)


def flood_numbers(t):
    with t.lock:
        return [int(m.group(1)) for m in (FLOOD_LINE.match(l.rstrip()) for l in t.screen.display) if m]


def case_flood():
    s = Session()
    try:
        t, identity = s.connect()
        commands = "".join("send %s %s\n" % (FLOOD_KEY, ("flood %06d" % n).encode().hex())
                           for n in range(FLOOD_FRAMES))
        feeder = threading.Thread(target=lambda: s.server.command(commands.rstrip("\n")), daemon=True)
        feeder.start()

        # The screen keeps moving while the relay feeds the flood, and what it
        # shows is always a consecutive run.
        t.wait(lambda t: len(flood_numbers(t)) >= 10, STEP_TIMEOUT, "flood lines")
        first = flood_numbers(t)
        send_line_and_see_it_leave(s, t, identity, "typed in the flood")
        t.wait(lambda t: flood_numbers(t) and flood_numbers(t)[-1] > first[-1] + 50, STEP_TIMEOUT,
               "newer flood lines")
        shown = flood_numbers(t)
        check(shown == list(range(shown[0], shown[0] + len(shown))), "flood lines out of order: %r" % shown)
        check(shown[0] > first[0], "the screen stopped scrolling: %r then %r" % (first, shown))

        feeder.join(STEP_TIMEOUT * 3)
        check(not feeder.is_alive(), "the relay did not take the flood")
        quit_with_escape(t)
    finally:
        s.close()


CASES = {"silent_server": case_silent_server, "flood": case_flood}


def use_programs(client, server):
    global CLIENT, SERVER
    CLIENT, SERVER = client, server


if __name__ == "__main__":
    sys.exit(harness.run_case(CASES, sys.argv, use_programs))
