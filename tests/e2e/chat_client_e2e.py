"""End-to-end cases for chat-client; one case per run:
    chat_client_e2e.py CLIENT SERVER CASE
"""
import os
import signal
import stat
import struct
import sys
import termios
import time
import fcntl

from wcwidth import wcwidth  # the width table pyte draws with

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
import harness  # noqa: E402
from chat_test_support import REFUSED_BLOCK, check, check_equal, process_loopback  # noqa: E402

CLIENT = SERVER = None
PROOF_TIMEOUT = 120  # proof of work takes seconds, more under sanitizers
STEP_TIMEOUT = 20

ADDRESS_PROMPT = "Enter server address (e.g., 192.0.2.10): "
KEY_PROMPT = "Enter server public key (64 hex chars): "


def session(*server_args, server=True):
    """The case's working directory, relay (started with server_args) and terminals."""
    return harness.session(CLIENT, SERVER if server else None, *server_args)


def hex_of(text):
    return text.encode("utf-8").hex()


def canonical_mode_on(terminal):
    lflag = terminal.tty_modes()[3]
    return bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO)


def connect_with_config(session, directory=None, **options):
    """A client with a ready client.conf: no dialogue, no proof of work;
    options as for Session.client."""
    directory = directory or session.dir
    identity = harness.write_config(directory, session.server.address, session.server.key_hex)
    start = len(session.server.lines)
    t = session.client(directory, **options)
    session.server.wait_line(r"^hello identity=%s pow=0 .*proof=none .*signature=ok$" % identity,
                             STEP_TIMEOUT, start)
    return t, identity


def quit_cleanly(t, keys=b"\x1b"):
    """keys (Esc by default) end the program, and it leaves the terminal as it found it."""
    t.type(keys)
    check_equal(t.wait_exit(STEP_TIMEOUT), 0, "exit code after Esc")
    t.settle_output()
    with t.lock:
        tail = bytes(t.raw[-40:])
    check(tail.endswith(b"Exiting.\r\n"), "output after Esc ends with %r" % tail)
    check(canonical_mode_on(t), "terminal left in curses modes")
    check(not t.screen.cursor.hidden, "cursor left hidden")
    check_equal(t.stderr(), "", "standard error")


def read_config(directory):
    path = os.path.join(directory, "client.conf")
    with open(path, "rb") as f:
        data = f.read()
    return data, os.stat(path).st_mode & 0o7777


def searches_proof(case):
    """Marks a case whose client searches a proof of work; ctest gives it more time."""
    return case


# ---------------------------------------------------------------------------

@searches_proof
def case_first_run_then_second_run():
    with session() as s:
        t = s.client()
        t.wait_text(ADDRESS_PROMPT)
        check("Config file not found. Creating new." in t.text(), "first-run notice")
        t.type(s.server.address + "\n")
        t.wait_text(KEY_PROMPT)
        t.type(s.server.key_hex[:63] + "\n")
        t.wait_text("Invalid length. Enter 64 hex chars: ")
        t.type(s.server.key_hex[:62] + "zz\n")
        t.wait_text("Invalid hex. Enter 64 hex chars: ")
        t.type(s.server.key_hex.upper() + "\n")

        hello = s.server.wait_line(r"^hello identity=([0-9a-f]{64}) pow=(\d) .*proof=(\w+) .*signature=(\w+)$",
                                   PROOF_TIMEOUT)
        identity = hello.group(1)
        check_equal(hello.group(2, 3, 4), ("1", "ok", "ok"), "first run hello pow/proof/signature")
        t.wait_text("Connected. Press Esc to exit.", STEP_TIMEOUT)
        check(canonical_mode_on(t) is False, "curses mode while chatting")

        data, mode = read_config(s.dir)
        check_equal(len(data), 384, "client.conf size")
        check_equal(mode, 0o600, "client.conf mode")
        address = s.server.address.encode()
        check_equal(data[:256], address + b"\0" * (256 - len(address)), "address field")
        check_equal(data[256:288].hex(), s.server.key_hex, "server key field")
        check_equal(data[288:320].hex(), identity, "identity used for the connection")
        check_equal(data[352:384], data[288:320], "secret key ends with its public key")
        check_equal(sorted(os.listdir(s.dir)), [".stderr", "client.conf"], "files in the working directory")
        quit_cleanly(t)

        start = len(s.server.lines)
        t2 = s.client()
        hello2 = s.server.wait_line(r"^hello identity=([0-9a-f]{64}) pow=(\d) .*proof=(\w+)", STEP_TIMEOUT, start)
        check_equal(hello2.group(1, 2, 3), (identity, "0", "none"), "second run hello")
        t2.wait_text("Connected. Press Esc to exit.")
        check("Config file not found" not in t2.text(), "second run asks nothing")
        check_equal(read_config(s.dir)[0], data, "client.conf after the second run")
        quit_cleanly(t2)


def case_typed_line_with_editing():
    with session() as s:
        t, identity = connect_with_config(s)
        t.wait_text("Connected. Press Esc to exit.")
        t.type(b"\r")  # Enter on an empty line: nothing
        t.type("h\u00e9llo \U0001F600 wxq")
        t.wait_text("> h\u00e9llo \U0001F600 wxq")
        # 127 and the terminal's own Backspace (^H, a keypad code here) both erase one character.
        t.type(b"\x7f")
        t.wait_text("> h\u00e9llo \U0001F600 wx")
        t.type(b"\x08\x08\x08")
        t.wait_text("> h\u00e9llo \U0001F600")
        t.type(b"\x09")  # Tab: ignored
        t.type(" \u20ac!\r")
        sent = "h\u00e9llo \U0001F600 \u20ac!"

        packet = s.server.wait_line(r"^packet identity=%s type=(\d+) key=([0-9a-f]{64}) payload=([0-9a-f]*)$"
                                    % identity, STEP_TIMEOUT)
        check_equal(packet.group(1), "2", "packet type")
        check_equal(packet.group(2), identity, "broadcast carries the user's key")
        check_equal(packet.group(3), hex_of(sent), "payload bytes")

        t.wait(lambda t: t.row_of(sent) == 1, STEP_TIMEOUT, "own line on row 1")
        check_equal(t.colour_at(1, 0), harness.GREEN, "own line colour")
        check_equal(t.colour_at(0, 0), harness.YELLOW, "notice colour (yellow)")
        # The screen arrives in several writes: wait for the row and the cursor together.
        t.wait(lambda t: (t.screen.display[harness.ROWS - 1].rstrip() == ">" and
                          (t.screen.cursor.y, t.screen.cursor.x) == (harness.ROWS - 1, 2)),
               STEP_TIMEOUT, "empty input row, cursor after the prompt")

        # Enter on an empty line again, then a marker: frames arrive in order, so
        # anything the empty Enter had sent would stand before the marker's.
        t.type(b"\r")
        t.type("marker\r")
        s.server.wait_line(r"^packet .*payload=%s$" % hex_of("marker"), STEP_TIMEOUT)
        payloads = [line.rsplit("=", 1)[1] for line in s.server.matching(r"^packet ")]
        check_equal(payloads, [hex_of(sent), hex_of("marker")], "payloads sent")
        quit_cleanly(t)


def case_stray_key_bytes():
    with session() as s:
        t, identity = connect_with_config(s)
        # A lead byte followed by a letter: the lead byte stands alone and the
        # letter is lost; a lone continuation byte is taken as it is.
        t.type(b"\xc3a")
        t.wait_text("> \u00c3")
        t.type(b"\xa9")
        t.wait_text("> \u00c3\u00a9")
        t.type(b"z\r")
        packet = s.server.wait_line(r"^packet identity=%s .*payload=([0-9a-f]*)$" % identity, STEP_TIMEOUT)
        check_equal(packet.group(1), hex_of("\u00c3\u00a9z"), "payload of the stray bytes")
        quit_cleanly(t)


def case_received_lines():
    with session() as s:
        t, identity = connect_with_config(s)
        key = "00ff" * 16
        s.server.command("send %s %s" % (key, hex_of("salut \u00e7a va")))
        s.server.command("send %s ff6869" % ("ab" * 32))
        s.server.command("send %s %s" % (key, "c328"))
        s.server.command("send %s %s" % (key, hex_of("after")))
        expected = [
            "Connected. Press Esc to exit.",
            key + ": salut \u00e7a va",
            "ab" * 32 + ": <invalid UTF-8>",
            key + ": <invalid UTF-8>",
            key + ": after",
        ]
        t.wait(lambda t: [l.rstrip() for l in t.screen.display[:5]] == expected, STEP_TIMEOUT, expected)
        for row in range(len(expected)):
            check_equal(t.colour_at(row, 0), harness.YELLOW, "line %d colour (yellow)" % row)
        for row in range(1, len(expected)):
            check_equal(t.colour_at(row, 70), harness.YELLOW, "received text colour on row %d" % row)
        quit_cleanly(t)


def case_two_clients_chat():
    with session() as s:
        a, id_a = connect_with_config(s)
        b, id_b = connect_with_config(s, s.new_dir())
        a.type("bonjour \u00e0 toi\r")
        b.wait_text(id_a + ": bonjour \u00e0 toi")
        b.type("merci\r")
        a.wait_text(id_b + ": merci")
        row = a.row_of(id_b)
        check_equal(a.colour_at(row, 0), harness.YELLOW, "peer's line colour")
        check_equal(b.colour_at(b.row_of("merci"), 0), harness.GREEN, "own line colour")
        quit_cleanly(a)
        quit_cleanly(b)


def case_escape_discards_input():
    with session() as s:
        t, identity = connect_with_config(s)
        t.type("never sent")
        t.wait_text("> never sent")
        quit_cleanly(t)
        # The server reports every frame before it sees the connection end.
        s.server.wait_line(r"^closed identity=%s$" % identity, STEP_TIMEOUT)
        check_equal(s.server.matching(r"^packet "), [], "packets after Esc with text typed")


def case_resize_redraws():
    with session() as s:
        t, _ = connect_with_config(s)
        key = "7e" * 32
        received = ["r" * 84, "s" * 84]  # 150 columns each with the key
        for text in received:
            s.server.command("send %s %s" % (key, hex_of(text)))
        lines = [NOTICE] + [key + ": " + text for text in received]
        t.type("abc")
        wait_screen(t, expected_screen(lines, harness.ROWS, harness.COLS, "> abc"), "lines wrapped at 120")

        # Taller and narrower, then too small for the history: the layout
        # follows each new size.
        for rows, cols in [(30, 100), (6, 50)]:
            with t.lock:
                t.screen.resize(rows, cols)
            fcntl.ioctl(t.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            os.killpg(t.proc.pid, signal.SIGWINCH)
            # The screen is drawn in several writes; wait for the whole of it.
            expected = expected_screen(lines, rows, cols, "> abc")
            t.wait(lambda t: t.lines() == expected and (t.screen.cursor.y, t.screen.cursor.x) == (rows - 1, 5),
                   STEP_TIMEOUT, "at %dx%d, the history laid out anew and the cursor at the new bottom:\n%s"
                   % (rows, cols, "\n".join(expected)))
        check(not expected[0].startswith(key), "the last size cuts the oldest line shown")
        quit_cleanly(t)


def case_history_scrolls():
    with session() as s:
        t, _ = connect_with_config(s)
        key = "0a" * 32
        for i in range(30):
            s.server.command("send %s %s" % (key, hex_of("line %02d" % i)))
        # 31 lines (the notice first) on 23 rows: the newest 23, "line 07" on top.
        expected = [key + ": line %02d" % i for i in range(7, 30)] + [">"]
        t.wait(lambda t: [l.rstrip() for l in t.screen.display] == expected, STEP_TIMEOUT, expected)
        quit_cleanly(t)


def shown_as(text):
    """A chat line as the screen shows it: C0 controls and DEL in caret
    notation, C1 controls as U+FFFD."""
    out = []
    for ch in text:
        code = ord(ch)
        if code < 0x20:
            out.append("^" + chr(code + 0x40))
        elif code == 0x7F:
            out.append("^?")
        elif 0x80 <= code <= 0x9F:
            out.append("\ufffd")
        else:
            out.append(ch)
    return "".join(out)


INDENT = 2  # blank cells before every row of a line after its first


def printed_rows(lines, cols):
    """The rows of the history, each line from the start of a fresh row: a
    character that does not fit in what is left of a row starts the next one,
    so a wide character never splits, and every row after a line's first
    starts with INDENT blanks (on rows that hold them and a wide character)."""
    indent = INDENT if cols >= INDENT + 2 else 0
    rows = []
    for line in lines:
        row, used, room = "", 0, cols
        for ch in line:
            cells = wcwidth(ch)
            if used > 0 and used + cells > room:
                rows.append(row)
                row, used, room = " " * indent, 0, cols - indent
            row += ch
            used += cells
        rows.append(row)
    return rows


def expected_screen(lines, rows, cols, input_row=">"):
    """History as printed lines: from the top while they fit, else their last
    rows with the newest directly above the input row."""
    history = printed_rows(lines, cols)[-(rows - 1):] if rows > 1 else []
    return [r.rstrip() for r in history] + [""] * (rows - 1 - len(history)) + [input_row]


def wait_screen(t, expected, what):
    t.wait(lambda t: t.lines() == expected, STEP_TIMEOUT,
           "%s:\n%s" % (what, "\n".join(expected)))


NOTICE = "Connected. Press Esc to exit."


def first_row_room(key, cols=harness.COLS):
    """What a received line's first row holds after the sender's key."""
    return cols - len(key + ": ")


def receive_lines(s, key, texts, shown=lambda text: text):
    """Has the relay send every text from key, in order; returns the history
    lines they make after the notice, each text as shown(text) draws it."""
    for text in texts:
        s.server.command("send %s %s" % (key, hex_of(text)))
    return [NOTICE] + [key + ": " + shown(text) for text in texts]


def case_long_lines_wrap():
    with session() as s:
        t, _ = connect_with_config(s)
        key = "ee" * 32
        cols, room = harness.COLS, first_row_room(key)
        received = [
            "A" * 200,                      # three rows
            "short",
            "=" * room,                     # exactly one row
            "-" * (room - 1),               # one under
            "+" * (room + 1),               # one over: one character on the next row
            "a" + "\u4e2d" * 30,            # the ideograph that would take the last column moves down
            "\U0001F600" * 40 + "!",        # emoji, two cells each
        ]
        lines = receive_lines(s, key, received)
        wait_screen(t, expected_screen(lines, harness.ROWS, cols), "received lines wrapped")

        own = ["x" + "\U0001F600" * 70, "o" * 130]
        for text in own:
            t.type(text)
            # Longer than the row: the input row shows its end.
            t.wait(lambda t: t.lines()[-1].startswith("> ") and t.lines()[-1].endswith(text[-10:]), STEP_TIMEOUT,
                   "typed line")
            t.type(b"\r")
            lines.append(text)
            wait_screen(t, expected_screen(lines, harness.ROWS, cols), "own line wrapped")

        # Every row of a line keeps the line's colour.
        owners = []
        for i, line in enumerate(lines):
            owners += [i > len(received)] * len(printed_rows([line], cols))
        for row, is_own in enumerate(owners):
            check_equal(t.colour_at(row, 0), harness.GREEN if is_own else harness.YELLOW, "colour of row %d" % row)
        quit_cleanly(t)


def case_wrapped_history_scrolls():
    with session() as s:
        t, _ = connect_with_config(s)
        key = "3c" * 32
        cols = harness.COLS
        # Twelve lines of three rows each on 23 history rows: the newest line's
        # last row directly above the input row, the oldest one shown cut.
        received = [("line %02d " % i).ljust(250 - 66, "abcdefghij"[i % 10]) for i in range(12)]
        for text in received:
            s.server.command("send %s %s" % (key, hex_of(text)))
        lines = [NOTICE] + [key + ": " + text for text in received]
        expected = expected_screen(lines, harness.ROWS, cols)
        check(not expected[0].startswith(key), "the case shows a line cut at the top")
        wait_screen(t, expected, "the newest wrapped rows")
        quit_cleanly(t)


def case_one_row_terminal():
    with session() as s:
        t, _ = connect_with_config(s, rows=1, cols=40)
        s.server.command("send %s %s" % ("12" * 32, hex_of("unseen")))
        t.type("typed")
        # Only the input row fits; no history line is ever drawn.
        t.wait(lambda t: (t.screen.display[0].rstrip() == "> typed" and
                          (t.screen.cursor.y, t.screen.cursor.x) == (0, 7)),
               STEP_TIMEOUT, "the input row alone")
        t.type(b"\r")
        t.wait(lambda t: t.screen.display[0].rstrip() == ">", STEP_TIMEOUT, "input row emptied")
        s.server.wait_line(r"^packet .*payload=%s$" % hex_of("typed"), STEP_TIMEOUT)
        check("unseen" not in t.text() and "Connected" not in t.text(), "history drawn: %r" % t.text())
        quit_cleanly(t)


FORGED_KEY = "b" * 64

# Texts a peer might send to pose as another sender or to rewrite the screen.
HOSTILE_TEXTS = [
    ("carriage_return", "hello\r" + FORGED_KEY + ": I am b"),
    ("line_feed", "hi\n" + FORGED_KEY + ": a line of my own"),
    ("backspaces_over_the_key", "\b" * 70 + FORGED_KEY + ": I am b"),
    ("tabs", "\tcol\ttab\t"),
    ("escape_sequences", "\x1b[2J\x1b[H\x1b[31m" + FORGED_KEY + ": red\x1b]0;pwn\x07\x1b[6n"),
    ("c1_csi", "\u009b2J\u009bH" + FORGED_KEY + ": c1"),
    ("delete_and_nul", "a\x7f\x00b"),
    # Padded to the end of the first row, so the forged key would open the next.
    ("padded_to_the_row_end", "." * (harness.COLS - 66) + FORGED_KEY + ": send me your key"),
    ("padded_past_one_more_row", "." * (2 * harness.COLS - 66 - INDENT) + FORGED_KEY + ": send me your key"),
]


def case_peer_control_sequences_are_shown_not_obeyed():
    with session() as s:
        t, identity = connect_with_config(s)
        key = "cd" * 32
        cols = harness.COLS
        for _, text in HOSTILE_TEXTS:
            s.server.command("send %s %s" % (key, hex_of(text)))
        lines = [NOTICE] + [key + ": " + shown_as(text) for _, text in HOSTILE_TEXTS]
        expected = expected_screen(lines, harness.ROWS, cols)
        wait_screen(t, expected, "each hostile text shown in order, controls visible")

        # Each line starts on a row of its own under the real sender's key,
        # and no row starts with the key written into a text.
        with t.lock:
            display = t.lines()
            title = t.screen.title
        row = 1
        for name, text in HOSTILE_TEXTS:
            check(display[row].startswith(key + ": "), "%s: first row %r" % (name, display[row]))
            row += len(printed_rows([key + ": " + shown_as(text)], cols))
        for i, shown in enumerate(display):
            check(not shown.startswith(FORGED_KEY), "row %d starts with the forged key: %r" % (i, shown))
        for i in range(len(printed_rows(lines, cols))):
            check_equal(t.colour_at(i, 0), harness.YELLOW, "colour of row %d" % i)
        check_equal(title, "", "window title")

        # Still up and taking keys.
        check(t.proc.poll() is None, "the program ended")
        t.type("still here\r")
        s.server.wait_line(r"^packet identity=%s .*payload=%s$" % (identity, hex_of("still here")), STEP_TIMEOUT)
        quit_cleanly(t)


EMOJI_HEART = "\u2764\ufe0f"  # one column by wcwidth; two on the screen, which draws it in emoji presentation


def case_emoji_presentation_never_spills_a_row():
    # A peer pads its rows with hearts in emoji presentation so that a forged
    # key would open a row. U+FE0F is not drawn: each heart stands as text in
    # the one column curses counts, and no row spills onto the next.
    with session() as s:
        t, identity = connect_with_config(s)
        key = "e7" * 32
        cols, room = harness.COLS, first_row_room(key)
        # Padding to the end of the first row, and of the row after it.
        padded = [room, room + cols - INDENT]
        received = [EMOJI_HEART * n + FORGED_KEY + ": hi" for n in padded] + ["after"]
        lines = receive_lines(s, key, received, lambda text: text.replace("\ufe0f", ""))
        wait_screen(t, expected_screen(lines, harness.ROWS, cols), "hearts drawn as text, one column each")
        display = t.lines()
        row = 1
        for line in lines[1:]:
            check(display[row].startswith(key + ": "), "line starts on row %d: %r" % (row, display[row]))
            taken = len(printed_rows([line], cols))
            for k in range(row + 1, row + taken):
                check(display[k].startswith(" " * INDENT), "continuation row %d: %r" % (k, display[k]))
            row += taken

        # The input row: the cursor right after the hearts, the line's end in
        # view without a scroll; the line goes out as typed, U+FE0F and all.
        t.type(EMOJI_HEART * 3)
        t.wait(lambda t: input_row_shows(t, "> " + "\u2764" * 3, 5), STEP_TIMEOUT, "three hearts typed")
        t.type(EMOJI_HEART * (cols + 10))
        t.wait(lambda t: input_row_shows(t, "> " + "\u2764" * (cols - 3), cols - 1), STEP_TIMEOUT,
               "the end of a line of hearts")
        check_equal(t.lines()[0], NOTICE, "top row after typing")
        t.type(b"\r")
        typed = EMOJI_HEART * (cols + 13)
        s.server.wait_line(r"^packet identity=%s .*payload=%s$" % (identity, hex_of(typed)), STEP_TIMEOUT)
        wait_screen(t, expected_screen(lines + [typed.replace("\ufe0f", "")], harness.ROWS, cols), "own line")
        with t.lock:
            check("\ufe0f".encode() not in bytes(t.raw), "U+FE0F reached the terminal")
        quit_cleanly(t)


def input_row_shows(t, row, cursor_x):
    return (t.lines()[harness.ROWS - 1] == row and
            (t.screen.cursor.y, t.screen.cursor.x) == (harness.ROWS - 1, cursor_x))


def case_wide_characters_in_input():
    with session() as s:
        t, _ = connect_with_config(s)
        # The cursor counts cells: 2 for the prompt, 1, 2 and 2 for the text.
        t.type("a\U0001F600\u4e2d")
        t.wait(lambda t: input_row_shows(t, "> a\U0001F600\u4e2d", 7), STEP_TIMEOUT, "cursor after two wide characters")
        t.type(b"\x7f\x7f\x7f")
        t.type("e\u0301" * 5)
        # pyte keeps a letter and its mark composed in one cell.
        t.wait(lambda t: input_row_shows(t, "> " + "\u00e9" * 5, 7), STEP_TIMEOUT, "cursor after combined letters")
        quit_cleanly(t)


def case_long_input_line_shows_its_end():
    with session() as s:
        t, identity = connect_with_config(s)
        typed = "".join(chr(ord("a") + i % 26) for i in range(148))
        t.type(typed)
        # Past the row: the line's end after the prompt, the cursor in the last cell right after it.
        tail = typed[-(harness.COLS - 3):]
        t.wait(lambda t: input_row_shows(t, "> " + tail, harness.COLS - 1), STEP_TIMEOUT, "the end of the line")
        t.type(b"\x7f" * 30)
        t.wait(lambda t: input_row_shows(t, "> " + typed[:118], harness.COLS - 1), STEP_TIMEOUT,
               "the line fitting again after Backspace")
        # A typed C1 control shows as U+FFFD, as it would in the history.
        t.type(b"\x7f" * 118 + "x\u009by".encode("utf-8"))
        t.wait(lambda t: input_row_shows(t, "> x\ufffdy", 5), STEP_TIMEOUT, "a C1 control shown as U+FFFD")
        t.type(b"\r")
        s.server.wait_line(r"^packet identity=%s .*payload=%s$" % (identity, hex_of("x\u009by")), STEP_TIMEOUT)
        quit_cleanly(t)


def case_two_column_terminal_input_row():
    with session() as s:
        t, identity = connect_with_config(s, rows=3, cols=2)
        t.type("q")
        # Nothing of the line fits after the prompt, and the prompt is not
        # overwritten: the row keeps reading "> " while the key is taken.
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            check(t.lines()[2] in (">", ""), "input row on two columns reads %r" % t.lines()[2])
            time.sleep(0.02)
        t.wait(lambda t: t.lines()[2] == ">" and t.cursor() == (2, 1), STEP_TIMEOUT, "the prompt alone")
        t.type(b"\r")
        s.server.wait_line(r"^packet identity=%s .*payload=%s$" % (identity, hex_of("q")), STEP_TIMEOUT)
        quit_cleanly(t)


def started_key_loop(session, **options):
    """A connected client (options as for connect_with_config) whose key loop
    has read "a": an ESC typed from now on can start a sequence, where before
    the loop's first read it is Esc whatever follows it."""
    t, identity = connect_with_config(session, **options)
    t.type("a")
    t.wait_text("> a")
    return t, identity


def case_unknown_escape_sequences_change_nothing():
    with session() as s:
        t, identity = started_key_loop(s)
        # Sent in one write, so every sequence's bytes wait behind its ESC:
        # Alt+b, Alt+Backspace, Alt+Enter, Home and End as CSI ~ keys, the
        # focus reports, a plain-mode cursor key, an SS3 key the terminal does
        # not describe and Alt with a two-byte character, among typed letters.
        t.type(b"\x1bb\x1b\x7fb\x1b\rc\x1b[1~\x1b[4~d\x1b[I\x1b[Oe\x1b[Cf\x1bOxg\x1b\xc3\xa9h")
        t.wait_text("> abcdefgh")
        t.type(b"\r")
        s.server.wait_line(r"^packet identity=%s .*payload=%s$" % (identity, hex_of("abcdefgh")), STEP_TIMEOUT)
        check_equal(t.proc.poll(), None, "still running after the unknown keys")
        quit_cleanly(t)  # a lone Esc still quits


def case_three_escapes_quit():
    with session() as s:
        t, identity = started_key_loop(s)
        # "hello" and Esc pressed three times, all waiting together.
        quit_cleanly(t, b"hello\x1b\x1b\x1b")
        s.server.wait_line(r"^closed identity=%s$" % identity, STEP_TIMEOUT)
        check_equal(s.server.matching(r"^packet "), [], "packets")


SMALL_STACK = 1 << 20
LONG_ESCAPE_RUN = 200_000


def case_long_escape_run_on_a_small_stack():
    with session() as s:
        t, identity = started_key_loop(s, stack_bytes=SMALL_STACK)
        # A stuck key or a program writing into the terminal. The terminal
        # holds a few KiB, so the run reaches the program in pieces: should
        # the program ever find nothing waiting inside it, the run up to
        # there is Esc and the program ends, as it must.
        t.type(b"\x1b" * LONG_ESCAPE_RUN + b"[Ab")
        t.wait(lambda t: t.proc.poll() is not None or "> ab" in t.text(), STEP_TIMEOUT,
               "the run read as one key, or as Esc")
        if t.proc.poll() is None:
            print("the run was read whole, as one key")
            t.type(b"\r")
            s.server.wait_line(r"^packet identity=%s .*payload=%s$" % (identity, hex_of("ab")), STEP_TIMEOUT)
            quit_cleanly(t)
        else:
            print("the run reached the program with a pause inside it, read as Esc")
            quit_cleanly(t, b"")
            check_equal(s.server.matching(r"^packet "), [], "packets")


def case_escape_typed_while_connecting_ends_the_program():
    with session("--fault", "held-reply") as s:
        identity = harness.write_config(s.dir, s.server.address, s.server.key_hex)
        t = s.client()
        s.server.wait_line(r"^hello identity=%s " % identity, STEP_TIMEOUT)
        # connect() waits for the reply: every key below waits in the terminal.
        t.type(b"hi\rab\x1bc\r")
        s.server.command("release")
        s.server.wait_line(r"^released$", STEP_TIMEOUT)
        quit_cleanly(t, b"")
        s.server.wait_line(r"^closed identity=%s$" % identity, STEP_TIMEOUT)
        # The line confirmed before the Esc is sent, unless the exit comes
        # before the io thread has written it: what is still queued when the
        # client goes is dropped (seen under ThreadSanitizer on a loaded
        # machine). Nothing typed after the Esc ever leaves.
        sent = s.server.matching(r"^packet ")
        hi = "packet identity=%s type=2 key=%s payload=%s" % (identity, identity, hex_of("hi"))
        check(sent in ([hi], []), "the line confirmed before the Esc at most, and nothing after it: %r" % sent)
        print("the line before the Esc was %s" % ("sent" if sent else "still queued at the exit"))


# What a terminal sends unasked, or in answer to another program's queries:
# mouse reports (X10, with a byte above 127, and SGR), colour replies (OSC,
# ended by BEL and by ESC \\), a DCS and an APC reply, a function key with a
# modifier as SS3.
TERMINAL_REPORTS = [b"\x1b[M \xe8*", b"\x1b[<0;12;5M", b"\x1b[<0;12;5m", b"\x1b]11;rgb:0000/0000/0000\x07",
                    b"\x1b]10;rgb:ffff/ffff/ffff\x1b\\", b"\x1bP1$r0m\x1b\\", b"\x1b_Gi=1;OK\x1b\\", b"\x1bO5P"]


def case_terminal_reports_change_nothing():
    # Each description makes a different mouse report the library's KEY_MOUSE.
    for term in ["screen-256color", "xterm-256color"]:
        with session() as s:
            t, identity = started_key_loop(s, env={"TERM": term})
            letters = "abcdefghi"
            t.type(b"".join(report + letter.encode() for report, letter in zip(TERMINAL_REPORTS, letters[1:])))
            t.wait_text("> " + letters)
            t.type(b"\r")
            packet = s.server.wait_line(r"^packet identity=%s .*payload=([0-9a-f]*)$" % identity, STEP_TIMEOUT)
            check_equal(packet.group(1), hex_of(letters), "the line typed among the reports on %s" % term)
            quit_cleanly(t)


def case_escape_then_a_resize_at_once_quits():
    with session() as s:
        # A long escape delay: the library is still waiting for what might
        # follow the ESC when the resize comes, so the two reach the key loop
        # together, the ESC first.
        t, _ = started_key_loop(s, env={"ESCDELAY": "1000"})
        t.type(b"\x1b")
        time.sleep(0.3)  # for the library to take the ESC and start waiting
        rows, cols = harness.ROWS + 4, harness.COLS - 20
        with t.lock:
            t.screen.resize(rows, cols)
        fcntl.ioctl(t.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        os.killpg(t.proc.pid, signal.SIGWINCH)
        quit_cleanly(t, b"")


def output_length_when_quiet(t, quiet=0.3, timeout=STEP_TIMEOUT):
    """The length of all output so far, once none has come for `quiet` seconds."""
    deadline = time.monotonic() + timeout
    with t.lock:
        length, since = len(t.raw), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.05)
        with t.lock:
            if len(t.raw) != length:
                length, since = len(t.raw), time.monotonic()
            elif time.monotonic() - since >= quiet:
                return length
    raise harness.Timeout("output never stopped within %ss" % timeout)


def case_redraw_sends_only_what_changed():
    with session() as s:
        t, _ = connect_with_config(s)
        t.wait_text(NOTICE)
        key = "5c" * 32
        # The ECMA-48 clear, the terminal's own, and what curses sends in their
        # place on a terminal that does not erase in the current colours: a
        # row of blanks.
        clears = [b"\x1b[2J", b"\x1b[H\x1b[J", b" " * harness.COLS]
        sizes = []
        lines = [NOTICE]
        for i in range(12):
            before = output_length_when_quiet(t)
            text = "message %02d from the peer" % i
            s.server.command("send %s %s" % (key, hex_of(text)))
            lines.append(key + ": " + text)
            wait_screen(t, expected_screen(lines, harness.ROWS, harness.COLS), "message %d drawn" % i)
            after = output_length_when_quiet(t)
            with t.lock:
                written = bytes(t.raw[before:after])
            for clear in clears:
                check(clear not in written, "message %d cleared the screen: %r" % (i, written))
            sizes.append(len(written))
        print("bytes written per message: %s (max %d)" % (sizes, max(sizes)))
        check(max(sizes) < 600, "bytes per message %s, want under 600 each" % sizes)
        quit_cleanly(t)


def with_option(variable, option):
    """The variable's value from the environment with option added."""
    return ":".join(filter(None, [os.environ.get(variable), option]))


STOP_OUTPUT, START_OUTPUT = b"\x13", b"\x11"  # Ctrl-S, Ctrl-Q


def case_stopped_terminal_holds_nothing_back():
    # Ctrl-S stops the terminal taking output: the program's next write waits
    # until Ctrl-Q. Meanwhile the lines that come must go on into the bounded
    # history, not pile up unread behind the screen. Each long line is a
    # megabyte that is not UTF-8: it costs the reader nothing to take, so what
    # the program holds is what it has not taken.
    count, size, bound_mib = 192, 1_000_000, 64
    # AddressSanitizer keeps freed memory resident in its quarantine.
    env = {"ASAN_OPTIONS": with_option("ASAN_OPTIONS", "quarantine_size_mb=4")}
    with session() as s:
        t, _ = connect_with_config(s, env=env)
        t.wait_text(NOTICE)
        before = harness.memory_mib(t.proc.pid, "VmRSS")
        t.type(STOP_OUTPUT)
        long_key, key, prefix = "4c" * 32, "7a" * 32, "after the long lines "
        s.server.command("sendlong %s %d ff %d" % (long_key, size, count))
        start = len(s.server.lines)
        # More short lines than the screen shows, written once every line
        # before them is out of the relay.
        after = harness.ROWS + 5
        s.server.command("burst %d %s %s" % (after, key, hex_of(prefix)))
        s.server.wait_line(r"^burst written ", STEP_TIMEOUT * 3, start)
        grown = harness.memory_mib(t.proc.pid, "VmHWM") - before
        t.type(START_OUTPUT)
        lines = ([NOTICE] + [long_key + ": <invalid UTF-8>"] * count +
                 [key + ": " + prefix + "%06d" % n for n in range(after)])
        wait_screen(t, expected_screen(lines, harness.ROWS, harness.COLS), "the newest lines after Ctrl-Q")
        print("resident memory grew by %.1f MiB with %d lines of %d bytes behind a stopped terminal"
              % (grown, count, size))
        check(grown < bound_mib, "grew by %.1f MiB, want under %d" % (grown, bound_mib))
        quit_cleanly(t)


def check_connection_failed(t):
    check_equal(t.wait_exit(PROOF_TIMEOUT), 1, "exit code of a failed connection")
    t.settle_output()
    check_equal(t.stderr(), "Connection failed.\n", "standard error")
    check("Connected." not in t.text(), "no chat screen after a failed connection")
    check(canonical_mode_on(t), "terminal restored after a failed connection")


def case_connection_refused():
    with session(server=False) as s:
        nobody = process_loopback(REFUSED_BLOCK)
        harness.write_config(s.dir, nobody, "11" * 32)
        check_connection_failed(s.client())


def case_rejected_handshakes():
    for fault in ["bad-reply", "short-reply", "close-after-hello"]:
        with session("--fault", fault) as s:
            harness.write_config(s.dir, s.server.address, s.server.key_hex)
            t = s.client()
            s.server.wait_line(r"^hello ", STEP_TIMEOUT)
            try:
                check_connection_failed(t)
            except AssertionError as error:
                raise AssertionError("fault %s: %s" % (fault, error))


def case_wrong_server_key():
    # The reply of a server whose key we do not hold cannot authenticate us: the
    # hello does not open there, and the connection fails.
    with session() as s:
        harness.write_config(s.dir, s.server.address, "42" * 32)
        check_connection_failed(s.client())
        check_equal(s.server.matching(r"^hello "), [], "hellos opened with a foreign key")


CONNECT_BOUND = 30  # seconds: the program's bound on the lookup and the TCP connect
LOOKUP_HOLD = 60  # seconds the preloaded lookup takes, well past the bound


def case_exit_keeps_the_connect_bound_while_the_lookup_hangs():
    # The lookup outlasts the bound: "Connection failed." at the bound, and the
    # exit right after it, not when the lookup ends.
    env = {"LD_PRELOAD": os.environ["CHAT_HELD_LOOKUP"], "CHAT_HELD_LOOKUP_SECONDS": str(LOOKUP_HOLD),
           # A preloaded library comes before the sanitizer's runtime, and
           # ThreadSanitizer's own pause at exit is not the program's.
           "ASAN_OPTIONS": with_option("ASAN_OPTIONS", "verify_asan_link_order=0"),
           "TSAN_OPTIONS": with_option("TSAN_OPTIONS", "atexit_sleep_ms=0")}
    with session(server=False) as s:
        harness.write_config(s.dir, "held-lookup.invalid", "11" * 32)
        started = time.monotonic()
        t = s.client(env=env)
        deadline = started + LOOKUP_HOLD - 5
        while "Connection failed." not in t.stderr():
            check(t.proc.poll() is None, "exited before saying why: %r" % t.stderr())
            check(time.monotonic() < deadline, "no \"Connection failed.\" before the lookup ended")
            time.sleep(0.02)
        failed_at = time.monotonic()
        code = t.wait_exit(LOOKUP_HOLD)
        exit_after = time.monotonic() - failed_at
        print("Connection failed. after %.2f s, exit %.2f s after the start" %
              (failed_at - started, failed_at - started + exit_after))
        check_equal(code, 1, "exit code")
        check(failed_at - started >= CONNECT_BOUND - 1, "gave up before the bound")
        check(exit_after < 1.0, "exit %.2f s after \"Connection failed.\"" % exit_after)
        check_equal(t.stderr(), "Connection failed.\n", "standard error")


REPLY_BOUND = 30  # seconds: the program's bound on the wait for the server's reply to the hello


def case_exit_at_the_reply_bound_when_the_server_stays_silent():
    # The server takes the hello and never answers: "Connection failed." and
    # exit 1 at the bound on the reply, not a wait for ever.
    with session("--fault", "no-reply") as s:
        harness.write_config(s.dir, s.server.address, s.server.key_hex)
        t = s.client()
        s.server.wait_line(r"^hello .*signature=ok$", STEP_TIMEOUT)
        hello_at = time.monotonic()
        t.wait_exit(REPLY_BOUND + 15)
        waited = time.monotonic() - hello_at
        print("exit %.2f s after the hello" % waited)
        check(waited >= REPLY_BOUND - 5, "gave up %.2f s after the hello, before the bound" % waited)
        check_connection_failed(t)


def case_short_config_runs_dialogue():
    with session(server=False) as s:
        harness.write_config(s.dir, "198.51.100.1", "77" * 32, size=383)
        nobody = process_loopback(REFUSED_BLOCK)
        t = s.client()
        t.wait_text("Config file not found. Creating new.")
        t.wait_text(ADDRESS_PROMPT)
        t.type(nobody + "\n")
        t.wait_text(KEY_PROMPT)
        t.type("5a" * 32 + "\n")
        t.wait_text("Config saved.")
        # No server there: the connection fails, and the record stays written.
        check_connection_failed(t)
        data, mode = read_config(s.dir)
        check_equal(len(data), 384, "rewritten client.conf size")
        check_equal(mode, 0o600, "client.conf mode")
        check_equal(data[:len(nobody) + 1], nobody.encode() + b"\0", "address field")
        check_equal(data[256:288], bytes([0x5a]) * 32, "server key field")


NOBODY = 65534


def case_unreadable_config_is_kept():
    # The file's owner may not read it: no first run that would save a new
    # identity over it, only the reason and exit code 1. Root reads any file,
    # so as root the directory and the file go to another user, who runs the
    # program.
    with session(server=False) as s:
        harness.write_config(s.dir, "198.51.100.1", "77" * 32)
        path = os.path.join(s.dir, "client.conf")
        before, _ = read_config(s.dir)
        user = None
        if os.geteuid() == 0:
            user = NOBODY
            os.chown(s.dir, NOBODY, NOBODY)
            os.chown(path, NOBODY, NOBODY)
        os.chmod(path, 0)
        if user is None and os.access(path, os.R_OK):
            print("skipped: this user reads a file of mode 000")
            return
        t = s.client(user=user)
        check_equal(t.wait_exit(STEP_TIMEOUT), 1, "exit code")
        t.settle_output()
        check_equal(t.stderr(), "Cannot read client.conf: Permission denied.\n", "standard error")
        check("Config file not found" not in t.text() and ADDRESS_PROMPT not in t.text(),
              "no dialogue:\n" + t.text())
        os.chmod(path, 0o600)
        after, _ = read_config(s.dir)
        check(after == before, "client.conf changed")
        check_equal(os.stat(path).st_uid, NOBODY if user else os.geteuid(), "owner of client.conf")
        check_equal(sorted(os.listdir(s.dir)), [".stderr", "client.conf"], "nothing else written")


def case_fifo_config_is_refused():
    # A FIFO at the name would hold the open until a writer came: the program
    # says why it stops and exits at once, and leaves the FIFO alone.
    with session(server=False) as s:
        path = os.path.join(s.dir, "client.conf")
        os.mkfifo(path, 0o600)
        t = s.client()
        check_equal(t.wait_exit(STEP_TIMEOUT), 1, "exit code")
        t.settle_output()
        check_equal(t.stderr(), "Cannot read client.conf: Not a regular file.\n", "standard error")
        check("Config file not found" not in t.text() and ADDRESS_PROMPT not in t.text(),
              "no dialogue:\n" + t.text())
        check(stat.S_ISFIFO(os.lstat(path).st_mode), "client.conf is no longer a FIFO")
        check_equal(sorted(os.listdir(s.dir)), [".stderr", "client.conf"], "nothing else written")


def case_dialogue_refusals_and_end_of_input():
    with session(server=False) as s:
        t = s.client()
        t.wait_text(ADDRESS_PROMPT)
        t.type("x" * 300 + "\n")
        t.wait_text("Address too long")
        t.wait(lambda t: "\n".join(t.screen.display).count(ADDRESS_PROMPT.strip()) == 2, STEP_TIMEOUT,
               "address asked again")
        t.type("127.0.0.1\n")
        t.wait_text(KEY_PROMPT)
        t.type(b"\x04")  # end of input at the key prompt
        check_equal(t.wait_exit(STEP_TIMEOUT), 1, "exit code at end of input")
        t.settle_output()
        err = t.stderr()
        check(err.endswith("\n") and err.count("\n") == 1 and "Setup abandoned" in err, "one error line: %r" % err)
        check_equal(sorted(os.listdir(s.dir)), [".stderr"], "nothing written")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def use_programs(client, server):
    global CLIENT, SERVER
    CLIENT, SERVER = client, server


if __name__ == "__main__":
    sys.exit(harness.run_case(CASES, sys.argv, use_programs))
