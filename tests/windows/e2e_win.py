#!/usr/bin/python3
"""chat-client-win.exe under Wine, in a tmux pane, against chat-test-server.

  e2e_win.py --client chat-client-win.exe --server chat-test-server [--wine wine]

Covers a first run (dialogue, proof of work, a typed line and a received
line with their colours, Esc), the next run from the saved record (no proof
of work), a refused address, received texts full of controls and escape
sequences (shown in caret notation, never obeyed), lines wider than the
row (wrapped row by row, the newest at the bottom once they do not fit),
rows of wide characters (never wider than the terminal, on two widths), a
typed line wider than the row (its end in view), Backspace after a character
above U+FFFF (erased whole) and keys typed in bulk. tmux is used because
Wine's console on a terminal is what a user of the program under Wine gets;
capture-pane -e
shows the colours. Every wait has a deadline.
"""
import argparse
import contextlib
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import nacl.signing

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from chat_test_support import REFUSED_BLOCK, Closing, RelayProgram, process_loopback  # noqa: E402

ARGS = None
COLS, ROWS = 110, 30
CONFIG_SIZE = 384
PROOF_TIMEOUT = 420  # the first handshake mines a proof of work under Wine
STEP_TIMEOUT = 40


def sgr_foreground(line, fg=None):
    """(text, colours, fg): the visible characters of a capture-pane -e line,
    the SGR foreground colour (30..37, or None for the default) of each, and
    the colour at the line's end. capture-pane carries attributes from one
    line to the next, so a line starts with the colour the one above ended in."""
    text, colours = [], []
    i = 0
    while i < len(line):
        if line[i] == "\x1b" and line.startswith("\x1b[", i):
            end = i + 2
            while end < len(line) and not ("@" <= line[end] <= "~"):
                end += 1
            if end < len(line) and line[end] == "m":
                params = [p for p in line[i + 2:end].split(";")] or ["0"]
                k = 0
                while k < len(params):
                    p = int(params[k]) if params[k].isdigit() else 0
                    if p == 0 or p == 39:
                        fg = None
                    elif 30 <= p <= 37:
                        fg = p
                    elif 90 <= p <= 97:
                        fg = p - 60
                    elif p in (38, 48):  # extended colours: skip their arguments
                        k += 2 if k + 1 < len(params) and params[k + 1] == "5" else 4
                    k += 1
            i = end + 1
            continue
        text.append(line[i])
        colours.append(fg)
        i += 1
    return "".join(text), colours, fg


def coloured_rows(rows):
    """sgr_foreground of every captured row, in order."""
    result, fg = [], None
    for raw in rows:
        text, colours, fg = sgr_foreground(raw, fg)
        result.append((text, colours))
    return result


class Pane(Closing):
    """One tmux server of our own with one pane running a command."""

    serial = itertools.count()

    def __init__(self, cwd, command, cols=COLS):
        self.cols = cols
        self.socket = "chatwin-%d-%d" % (os.getpid(), next(Pane.serial))
        # Each run in the same directory has files of its own.
        self.done_path = os.path.join(cwd, ".exit-code-" + self.socket)
        self.log_path = os.path.join(cwd, ".pane-output-" + self.socket)
        go_path = os.path.join(cwd, ".go-" + self.socket)
        # The command waits until the pane's output is recorded: text that a
        # later redraw wipes off the screen can still be checked there.
        script = "while [ ! -e %s ]; do sleep 0.05; done; rm %s; %s; echo $? > %s; sleep 600" % (
            go_path, go_path, command, self.done_path)
        self.tmux("new-session", "-d", "-x", str(cols), "-y", str(ROWS), "-c", cwd, script)
        self.tmux("pipe-pane", "-o", "cat >> %s" % self.log_path)
        open(go_path, "w").close()

    def output(self):
        """The text the pane was sent, roughly: Wine's console moves the
        cursor one cell right for a blank, other control sequences dropped."""
        try:
            with open(self.log_path, "rb") as f:
                raw = f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""
        raw = raw.replace("\x1b[1C", " ")
        return re.sub(r"\x1b\[[0-9;?]*[@-~]", "", raw)

    def wait_output(self, needle, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while needle not in self.output():
            if time.monotonic() > deadline:
                raise AssertionError("pane was never sent %r within %ss:\n%r" % (needle, timeout, self.output()))
            time.sleep(0.2)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-f", "/dev/null", "-L", self.socket, *args], check=True,
                              capture_output=True, text=True, timeout=20).stdout

    def capture(self, colours=False):
        args = ["capture-pane", "-p"] + (["-e"] if colours else [])
        return self.tmux(*args).split("\n")

    def wait_text(self, needle, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            screen = self.capture()
            if any(needle in line for line in screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("screen never showed %r within %ss:\n%s" % (needle, timeout, "\n".join(screen)))
            time.sleep(0.2)

    def wait_console_input(self, timeout=STEP_TIMEOUT):
        """Waits until Wine reads the terminal itself (raw mode, no echo);
        keys typed before that are echoed and line-buffered by the terminal."""
        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        deadline = time.monotonic() + timeout
        while True:
            modes = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True, timeout=10).stdout
            flags = set(modes.split())
            if "-icanon" in flags and "-echo" in flags:
                return
            if time.monotonic() > deadline:
                raise AssertionError("terminal never left cooked mode within %ss: %s" % (timeout, modes))
            time.sleep(0.1)

    def cursor(self):
        x, y = self.tmux("display-message", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def type_text(self, text):
        self.tmux("send-keys", "-l", text)

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def exit_code(self, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            if os.path.exists(self.done_path):
                with open(self.done_path) as f:
                    code = f.read().strip()
                if code:
                    return int(code)
            if time.monotonic() > deadline:
                raise AssertionError("program still running after %ss:\n%s" % (timeout, "\n".join(self.capture())))
            time.sleep(0.2)

    def close(self):
        subprocess.run(["tmux", "-f", "/dev/null", "-L", self.socket, "kill-server"], capture_output=True, timeout=20)


class Session:
    """The working directory, the relay and the panes of one test; made by
    session(), which tears them all down on leaving its with block."""

    def __init__(self, stack, serve):
        self._stack = stack
        self.dir = stack.enter_context(tempfile.TemporaryDirectory(prefix="chat-win-e2e-", ignore_cleanup_errors=True))
        self.server = stack.enter_context(RelayProgram(ARGS.server)) if serve else None

    def client(self, stdout=None, cols=COLS):
        """chat-client-win in a pane of its own, cols columns wide; stderr
        goes to a file of its own so that "Connection failed." can be told
        apart."""
        command = "%s %s 2>.stderr" % (ARGS.wine, ARGS.client) + (" >%s" % stdout if stdout else "")
        return self._stack.enter_context(Pane(self.dir, command, cols))


@contextlib.contextmanager
def session(serve=True):
    """A Session with chat-test-server on this process's relay address (none
    when serve is false)."""
    with contextlib.ExitStack() as stack:
        yield Session(stack, serve)


def colour_of(pane, needle):
    """Visible text and colours of the first coloured screen line holding needle."""
    for text, colours in coloured_rows(pane.capture(colours=True)):
        at = text.find(needle)
        if at >= 0:
            return colours[at:at + len(needle)]
    raise AssertionError("no line holds %r:\n%s" % (needle, "\n".join(pane.capture())))


def write_config(directory, address, server_key_hex):
    """A client.conf as the program writes it, for a new identity (the test
    server takes a first handshake without proof of work); returns the
    identity's public key hex."""
    signing_key = nacl.signing.SigningKey.generate()
    public = bytes(signing_key.verify_key)
    record = address.encode().ljust(256, b"\0") + bytes.fromhex(server_key_hex) + public + bytes(signing_key) + public
    assert len(record) == CONFIG_SIZE
    with open(os.path.join(directory, "client.conf"), "wb") as f:
        f.write(record)
    return public.hex()


INDENT = 2  # blank cells before every row of a line after its first


def wrapped(line, columns=COLS):
    """The rows a line of one-cell characters takes on the screen: the first
    holds `columns` of them, every later one INDENT blanks and the rest."""
    room = columns - INDENT
    rest = line[columns:]
    return [line[:columns]] + [" " * INDENT + rest[i:i + room] for i in range(0, len(rest), room)]


def screen_rows(lines):
    """The history rows a terminal that printed (text, colour) lines one after
    another shows above the input row: the newest row at the bottom once they
    do not all fit, the oldest shown line cut at the top."""
    rows = [(row, colour) for text, colour in lines for row in wrapped(text)]
    return rows[-(ROWS - 1):]


def wait_screen(pane, expected_rows, timeout=STEP_TIMEOUT):
    """Waits until the history rows read expected_rows ((text, colour) pairs,
    from the top; the rest blank), and checks each row's colour. Returns the
    captured rows."""
    expected = [text for text, _ in expected_rows]
    expected += [""] * (ROWS - 1 - len(expected))
    deadline = time.monotonic() + timeout
    while True:
        shown = coloured_rows(pane.capture(colours=True))[:ROWS - 1]
        texts = [text.rstrip() for text, _ in shown]
        if texts == expected:
            break
        if time.monotonic() > deadline:
            raise AssertionError("history rows never read as expected:\n%s" % "\n".join(
                "%2d %s %r\n   %s %r" % (i, "==" if a == b else "!=", a, "  ", b)
                for i, (a, b) in enumerate(zip(texts, expected))))
        time.sleep(0.2)
    for i, (text, colour) in enumerate(expected_rows):
        visible = [c for ch, c in zip(*shown[i]) if ch != " "]
        if visible:
            assert set(visible) == {colour}, "row %d %r has colours %r, not %r" % (i, text, set(visible), colour)
    return [text for text, _ in shown]


def wait_rows(pane, expected):
    """Waits until the pane's rows read expected, from the top; returns them.
    The console keeps a wide character's second cell as a zero-width space,
    which the terminal does not show."""
    deadline = time.monotonic() + STEP_TIMEOUT
    while True:
        rows = [row.replace("\u200b", "").rstrip() for row in pane.capture()[:ROWS]]
        if rows == expected:
            return rows
        if time.monotonic() > deadline:
            raise AssertionError("rows never read as expected:\n%s" % "\n".join(
                "%2d %s %r" % (i, "==" if a == b else "!=", a) for i, (a, b) in enumerate(zip(rows, expected))))
        time.sleep(0.2)


class ChatClientWin(unittest.TestCase):
    def answer_dialogue(self, pane, address, key_hex):
        pane.wait_text("Enter server address (e.g., ")
        pane.wait_console_input()
        pane.type_text(address)
        pane.keys("Enter")
        pane.wait_text("Enter server public key (64 hex chars):")
        pane.type_text(key_hex)
        pane.keys("Enter")
        pane.wait_output("Config saved.")

    def test_first_run_chat_then_next_run_without_proof(self):
        with session() as s:
            server, address = s.server, s.server.address
            pane = s.client()
            screen = pane.wait_text("Config file not found. Creating new.")
            self.answer_dialogue(pane, address, server.key_hex)

            with open(os.path.join(s.dir, "client.conf"), "rb") as f:
                record = f.read()
            self.assertEqual(len(record), CONFIG_SIZE)
            self.assertEqual(record[:len(address) + 1], address.encode() + b"\0")
            self.assertEqual(record[len(address):256], bytes(256 - len(address)))
            self.assertEqual(record[256:288].hex(), server.key_hex)
            identity = record[288:320].hex()

            hello = server.expect(r"^hello identity=([0-9a-f]{64}) pow=(\d) nonce=\S+ proof=(\S+) "
                                  r"smallest=\S+ signature=(\S+)$", PROOF_TIMEOUT)
            self.assertEqual(hello.groups(), (identity, "1", "ok", "ok"))

            pane.wait_text("[Server] Connected. Press Esc to exit.")
            self.assertEqual(set(colour_of(pane, "[Server] Connected. Press Esc to exit.")), {33})
            screen = pane.capture()
            self.assertEqual(screen[ROWS - 1].rstrip(), ">", "the input row is the last row")

            # Typed text with letters outside ASCII and one outside the BMP
            # (two UTF-16 units on Windows, one character on the wire); keys
            # without a character in between add nothing, erase takes one character.
            line = "héllo wörld € 😀 end"
            pane.type_text("héllo wörld")
            pane.wait_text("> héllo wörld")
            self.assertEqual(pane.cursor(), (len("> héllo wörld"), ROWS - 1), "the cursor follows the typed text")
            pane.keys("Left", "Up", "F1", "Home", "Delete")
            pane.type_text(" € 😀 endx")
            pane.keys("BSpace", "Tab")
            pane.keys("Enter")
            packet = server.expect(r"^packet identity=([0-9a-f]{64}) type=(\d+) key=([0-9a-f]{64}) "
                                   r"payload=([0-9a-f]*)$", STEP_TIMEOUT)
            self.assertEqual(packet.group(1), identity)
            self.assertEqual(packet.group(2), "2")
            self.assertEqual(bytes.fromhex(packet.group(4)), line.encode("utf-8"))
            self.assertEqual([l for l in server.drain(1.0) if l.startswith("packet ")], [],
                             "one line is one broadcast")

            pane.wait_text("[You] héllo wörld €")
            self.assertEqual(set(colour_of(pane, "[You] héllo wörld €")), {32})

            sender = bytes(range(32)).hex()
            received = "grüße from the server"
            server.command("send %s %s" % (sender, received.encode("utf-8").hex()))
            shown = "[Server] %s: %s" % (sender, received)
            pane.wait_text(shown)
            self.assertEqual(set(colour_of(pane, shown)), {33})
            # Oldest first, from the top: notice, own line, received line.
            rows = pane.capture()
            order = [next(i for i, r in enumerate(rows) if needle in r)
                     for needle in ("Connected. Press Esc", "[You] héllo", "[Server] " + sender)]
            self.assertEqual(order, sorted(order))
            self.assertEqual(order[0], 0)

            # More lines than the history rows: the newest fill them, oldest on top.
            for n in range(1, 31):
                server.command("send %s %s" % (sender, ("line %02d" % n).encode().hex()))
            pane.wait_text("line 30")
            rows = pane.capture()
            # 33 lines in all, 29 history rows: lines 0..3 of the history are off screen.
            self.assertEqual(rows[0], "[Server] %s: line 02" % sender)
            self.assertEqual(rows[ROWS - 2], "[Server] %s: line 30" % sender)
            self.assertEqual(rows[ROWS - 1].rstrip(), ">")
            self.assertFalse(any("Connected. Press Esc" in r or "[You]" in r for r in rows))

            pane.type_text("never sent")
            pane.keys("Escape")
            self.assertEqual(pane.exit_code(), 0)
            pane.wait_text("Exiting.")
            server.expect(r"^closed identity=%s$" % identity, STEP_TIMEOUT)
            self.assertEqual([l for l in server.seen if l.startswith("packet ")], [packet.group(0)],
                             "the text typed before Esc is not sent")

            # The next start loads the record: same identity, no proof of work.
            again = s.client()
            hello = server.expect(r"^hello identity=([0-9a-f]{64}) pow=(\d) .* signature=(\S+)$", STEP_TIMEOUT)
            self.assertEqual(hello.groups(), (identity, "0", "ok"))
            again.wait_text("[Server] Connected. Press Esc to exit.")
            again.wait_console_input()
            self.assertFalse(any("Config file not found" in r for r in again.capture()))
            again.keys("Escape")
            self.assertEqual(again.exit_code(), 0)
            with open(os.path.join(s.dir, "client.conf"), "rb") as f:
                self.assertEqual(f.read(), record, "a loaded record is not rewritten")

    def test_output_redirected_to_a_file(self):
        """No console to draw on: the program still chats and ends cleanly."""
        with session() as s:
            # A record saved beforehand: the dialogue is not what this is about.
            first = s.client()
            self.answer_dialogue(first, s.server.address, s.server.key_hex)
            first.wait_text("[Server] Connected. Press Esc to exit.", PROOF_TIMEOUT)
            first.wait_console_input()
            first.keys("Escape")
            self.assertEqual(first.exit_code(), 0)

            pane = s.client(stdout=".stdout")
            s.server.expect(r"^hello identity=\S+ pow=0 .* signature=ok$", STEP_TIMEOUT)
            pane.wait_console_input()
            pane.type_text("blind")
            pane.keys("Enter")
            packet = s.server.expect(r"^packet .* payload=([0-9a-f]*)$", STEP_TIMEOUT)
            self.assertEqual(bytes.fromhex(packet.group(1)), b"blind")
            pane.keys("Escape")
            self.assertEqual(pane.exit_code(), 0)
            with open(os.path.join(s.dir, ".stdout"), "rb") as f:
                self.assertRegex(f.read(), rb"\nExiting\.\r?\n$")

    def start_ready_client(self, s, cols=COLS):
        """A client with a saved record: no dialogue, no proof of work."""
        identity = write_config(s.dir, s.server.address, s.server.key_hex)
        pane = s.client(cols=cols)
        s.server.expect(r"^hello identity=%s pow=0 .* signature=ok$" % identity, STEP_TIMEOUT)
        pane.wait_text("[Server] Connected. Press Esc to exit.")
        pane.wait_console_input()
        return pane, identity

    def send_and_check_still_running(self, s, pane, identity, history):
        """A typed line still goes out and shows; Esc still ends the program."""
        pane.type_text("still here")
        pane.keys("Enter")
        packet = s.server.expect(r"^packet identity=%s type=2 key=\S+ payload=([0-9a-f]*)$" % identity,
                                 STEP_TIMEOUT)
        self.assertEqual(bytes.fromhex(packet.group(1)), b"still here")
        wait_screen(pane, screen_rows(history + [("[You] still here", 32)]))
        pane.keys("Escape")
        self.assertEqual(pane.exit_code(), 0)

    def test_hostile_texts_are_shown_not_obeyed(self):
        with session() as s:
            pane, identity = self.start_ready_client(s)
            sender = bytes(range(32)).hex()
            forged = "b" * 64
            texts = [  # what a peer sends, and what the screen shows for it
                (b"hello\r" + forged.encode() + b": I am b", "hello^M" + forged + ": I am b"),
                (b"one\n" + forged.encode() + b": two", "one^J" + forged + ": two"),
                (b"x" + b"\b" * 12 + b"forged", "x" + "^H" * 12 + "forged"),
                (b"a\tb", "a^Ib"),
                (b"\x1b[2J\x1b[H", "^[[2J^[[H"),
                (b"\x1b[31mred\x1b[42m\x1b[0m", "^[[31mred^[[42m^[[0m"),
                (b"\x1b[6n", "^[[6n"),
                (b"\x1b]0;owned\x07", "^[]0;owned^G"),
                ("\u009b2J\u009b31m".encode(), "\ufffd2J\ufffd31m"),
                (b"\x7fend", "^?end"),
                # Padded to the end of the first row, so the forged key would open the next.
                (b"." * (COLS - 75) + forged.encode() + b": send", "." * (COLS - 75) + forged + ": send"),
            ]
            history = [("[Server] Connected. Press Esc to exit.", 33)]
            for payload, shown in texts:
                s.server.command("send %s %s" % (sender, payload.hex()))
                history.append(("[Server] %s: %s" % (sender, shown), 33))
            rows = wait_screen(pane, screen_rows(history))
            # The key of the sender stands at the start of every line it sent.
            starts = [i for i, r in enumerate(rows) if r.startswith("[Server] " + sender + ": ")]
            self.assertEqual(len(starts), len(texts))
            self.assertFalse(any(r.startswith(forged) or r.startswith("[Server] " + forged) for r in rows))
            self.assertEqual(pane.capture()[ROWS - 1].rstrip(), ">")
            self.send_and_check_still_running(s, pane, identity, history)

    def test_lines_wider_than_the_row_wrap_row_by_row(self):
        with session() as s:
            pane, identity = self.start_ready_client(s)
            sender = "5e" * 32
            history = [("[Server] Connected. Press Esc to exit.", 33)]
            received = "".join("%03d," % i for i in range(60))
            s.server.command("send %s %s" % (sender, received.encode().hex()))
            history.append(("[Server] %s: %s" % (sender, received), 33))
            wait_screen(pane, screen_rows(history))

            # Typing past the row's last cell: the row shows the line's end,
            # the cursor in the last cell right after it, nothing scrolls.
            typed = "".join("t%02d" % i for i in range(45))
            pane.type_text(typed)
            # The capture that showed the line's end, so a redraw under way
            # between two captures cannot fail the check.
            screen = pane.wait_text("> " + typed[-(COLS - 3):])
            self.assertEqual(screen[ROWS - 1].rstrip(), "> " + typed[-(COLS - 3):])
            self.assertEqual(pane.cursor(), (COLS - 1, ROWS - 1))
            wait_screen(pane, screen_rows(history))
            # Backspace until the line fits again: it shows from its start.
            pane.keys(*["BSpace"] * 30)
            pane.wait_text("> " + typed[:-30])
            self.assertEqual(pane.cursor(), (2 + len(typed) - 30, ROWS - 1))
            pane.type_text(typed[-30:])
            pane.wait_text("> " + typed[-(COLS - 3):])
            pane.keys("Enter")
            packet = s.server.expect(r"^packet identity=%s type=2 key=\S+ payload=([0-9a-f]*)$" % identity,
                                     STEP_TIMEOUT)
            self.assertEqual(bytes.fromhex(packet.group(1)), typed.encode())
            history.append(("[You] " + typed, 32))
            wait_screen(pane, screen_rows(history))

            # More wrapped rows than the screen has: the newest line's last row
            # right above the input row, the oldest line shown cut at the top.
            for n in range(20):
                text = "L%02d " % n + "-" * 96
                s.server.command("send %s %s" % (sender, text.encode().hex()))
                history.append(("[Server] %s: %s" % (sender, text), 33))
            expected = screen_rows(history)
            self.assertTrue(expected[0][0].startswith(" " * INDENT + "-"), "the case needs a line cut at the top")
            wait_screen(pane, expected)
            self.send_and_check_still_running(s, pane, identity, history)

    def test_wide_characters_never_widen_a_row(self):
        """A row of wide characters stands on its own terminal row: the rows
        under it, the input row included, stay where they are."""
        with session() as s:
            pane, identity = self.start_ready_client(s)
            sender = "7a" * 32
            wide = "\u4e2d" * 60  # two columns each
            s.server.command("send %s %s" % (sender, wide.encode().hex()))
            s.server.command("send %s %s" % (sender, b"after".hex()))
            head = "[Server] %s: " % sender  # 75 columns: 17 wide characters fit after it
            expected = ["[Server] Connected. Press Esc to exit.", head + wide[:17], "  " + wide[17:],
                        "[Server] %s: after" % sender]
            expected += [""] * (ROWS - 1 - len(expected)) + [">"]
            wait_rows(pane, expected)
            self.assertEqual(pane.cursor(), (2, ROWS - 1))
            pane.keys("Escape")
            self.assertEqual(pane.exit_code(), 0)

    def test_rows_padded_with_hexagrams_never_spill(self):
        """U+4DC0 is two columns on the terminal: a peer pads a continuation
        row with it so that a forged line start would follow on the same row
        as the layout counts it, and at column 0 of the next row as the
        terminal draws it. Counted two cells, the forged start goes to a row
        of its own, indented, on any width; typed, the row never wraps."""
        hexagram = "\u4dc0"
        for cols in (160, 110):
            with self.subTest(cols=cols), session() as s:
                pane, identity = self.start_ready_client(s, cols)
                sender = "4d" * 32
                head = "[Server] %s: " % sender
                forged = "[Server] %s: hi" % ("b" * 64)
                fill = cols - len(head)
                pad = (cols - INDENT) // 2
                text = "." * fill + hexagram * pad + forged
                for payload in (text, "after"):
                    s.server.command("send %s %s" % (sender, payload.encode().hex()))
                expected = ["[Server] Connected. Press Esc to exit.", head + "." * fill, " " * INDENT + hexagram * pad,
                            " " * INDENT + forged, head + "after"]
                expected += [""] * (ROWS - 1 - len(expected)) + [">"]
                # Nothing but a line's start stands at column 0.
                wait_rows(pane, expected)

                typed = hexagram * 60
                pane.type_text(typed)
                shown = (cols - 3) // 2  # what fits after the prompt with the last cell free
                if shown >= len(typed):
                    input_row, cursor = "> " + typed, 2 + 2 * len(typed)
                else:
                    input_row, cursor = "> " + typed[-shown:], 2 + 2 * shown
                wait_rows(pane, expected[:ROWS - 1] + [input_row])
                self.assertEqual(pane.cursor(), (cursor, ROWS - 1))
                pane.keys("Enter")
                packet = s.server.expect(r"^packet identity=%s type=2 key=\S+ payload=([0-9a-f]*)$" % identity,
                                         STEP_TIMEOUT)
                self.assertEqual(bytes.fromhex(packet.group(1)), typed.encode())
                pane.keys("Escape")
                self.assertEqual(pane.exit_code(), 0)

    def test_backspace_erases_a_character_above_the_basic_plane_whole(self):
        with session() as s:
            pane, identity = self.start_ready_client(s)
            # The console keeps each unit of the pair in a cell of its own,
            # so the typed emoji never shows whole: the keys go in one order.
            pane.type_text("a\U0001F600")
            pane.keys("BSpace")
            pane.type_text("b")
            screen = pane.wait_text("> ab")
            self.assertEqual(screen[ROWS - 1].rstrip(), "> ab")
            pane.keys("Enter")
            packet = s.server.expect(r"^packet identity=%s type=2 key=\S+ payload=([0-9a-f]*)$" % identity,
                                     STEP_TIMEOUT)
            self.assertEqual(packet.group(1), "6162")
            pane.wait_text("[You] ab")
            pane.keys("Escape")
            self.assertEqual(pane.exit_code(), 0)

    def test_keys_typed_in_bulk(self):
        """A paste of 1,000 characters arrives whole and in order; Esc typed
        right after 300 more ends the program, and those are never sent."""
        with session() as s:
            pane, identity = self.start_ready_client(s)
            pasted = "".join(chr(ord("a") + (i * 7) % 26) for i in range(1000))
            pane.type_text(pasted)
            pane.wait_text("> " + pasted[-(COLS - 3):])
            pane.keys("Enter")
            packet = s.server.expect(r"^packet identity=%s type=2 key=\S+ payload=([0-9a-f]*)$" % identity,
                                     STEP_TIMEOUT)
            self.assertEqual(bytes.fromhex(packet.group(1)), pasted.encode())
            pane.type_text("x" * 300)
            pane.keys("Escape")
            self.assertEqual(pane.exit_code(), 0)
            s.server.expect(r"^closed identity=%s$" % identity, STEP_TIMEOUT)
            self.assertEqual([l for l in s.server.seen if l.startswith("packet ")], [packet.group(0)])

    def test_refused_address_fails_with_exit_code_1(self):
        with session(serve=False) as s:
            # This process listens on its relay address only.
            pane = s.client()
            self.answer_dialogue(pane, process_loopback(REFUSED_BLOCK), "ab" * 32)
            self.assertEqual(pane.exit_code(), 1)
            with open(os.path.join(s.dir, ".stderr"), "rb") as f:
                # Windows text mode ends the line with CR LF.
                self.assertRegex(f.read(), rb"(^|\n)Connection failed\.\r?\n")
            self.assertFalse(any("Connected. Press Esc" in r for r in pane.capture()))
            self.assertEqual(os.path.getsize(os.path.join(s.dir, "client.conf")), CONFIG_SIZE)

    def test_config_that_cannot_be_read_ends_the_run_before_the_dialogue(self):
        with session(serve=False) as s:
            # A folder in its place: there, but not readable as a file.
            os.mkdir(os.path.join(s.dir, "client.conf"))
            pane = s.client()
            self.assertEqual(pane.exit_code(), 1)
            with open(os.path.join(s.dir, ".stderr"), "rb") as f:
                self.assertRegex(f.read(), rb"^Cannot read client\.conf: [^\r\n]*[^.\r\n]\.\r?\n$")
            self.assertNotIn("Config file not found", pane.output())
            self.assertTrue(os.path.isdir(os.path.join(s.dir, "client.conf")))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--wine", default=shutil.which("wine") or "/usr/lib/wine/wine64")
    ARGS, rest = parser.parse_known_args()
    ARGS.client = os.path.abspath(ARGS.client)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
