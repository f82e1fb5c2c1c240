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
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "support"))
import harness  # noqa: E402  (the end-to-end tests' pty driver and sessions)
from chat_test_support import check  # noqa: E402

STEP_TIMEOUT = 20
SILENCE_SECONDS = 12
FLOOD_FRAMES = 100000
FLOOD_KEY = "5e" * 32


def connect(session):
    """A client with a ready client.conf, connected."""
    identity = harness.write_config(session.dir, session.server.address, session.server.key_hex)
    terminal = session.client()
    session.server.wait_line(r"^hello identity=%s " % identity, STEP_TIMEOUT)
    terminal.wait_text("Connected. Press Esc to exit.", STEP_TIMEOUT)
    return terminal, identity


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
    with harness.session(CLIENT, SERVER) as s:
        t, identity = connect(s)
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


FLOOD_LINE = re.compile(r"^%s: flood (\d{6})$" % FLOOD_KEY)


def flood_numbers(t):
    with t.lock:
        return [int(m.group(1)) for m in (FLOOD_LINE.match(l.rstrip()) for l in t.screen.display) if m]


def case_flood():
    with harness.session(CLIENT, SERVER) as s:
        t, identity = connect(s)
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


CASES = {"silent_server": case_silent_server, "flood": case_flood}


def use_programs(client, server):
    global CLIENT, SERVER
    CLIENT, SERVER = client, server


if __name__ == "__main__":
    sys.exit(harness.run_case(CASES, sys.argv, use_programs))
