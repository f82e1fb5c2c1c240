"""Drives chat-client in a pseudo-terminal against chat-test-server.

The screen is read back through pyte, so tests see what a person would see,
colours included. Every wait has a deadline.
"""
import contextlib
import fcntl
import os
import resource
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

import nacl.signing
import pyte
from wcwidth import wcwidth

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from chat_test_support import Closing, RelayProgram, Timeout  # noqa: E402

ROWS, COLS = 24, 120
CONFIG_SIZE = 384
# pyte's names for colours 2 and 3 of the terminal.
GREEN, YELLOW = "green", "brown"


class Screen(pyte.Screen):
    """pyte's screen with the scroll controls it lacks, CSI n S and CSI n T,
    which curses sends (the terminal's indn and rin) to scroll the lines of
    a region by more than one at once; and a character followed by U+FE0F
    drawn two columns wide, in emoji presentation, as many terminals draw it
    (pyte would stop drawing at U+FE0F): its second column shows as a blank."""

    def draw(self, data):
        head, *rest = data.split("\ufe0f")
        super().draw(head)
        for piece in rest:
            super().draw(" ")  # takes a column, and wraps at the row's end, as a character does
            super().draw(piece)

    def scroll_up(self, count=None, **_):
        self._scroll(count, lambda margins: margins.bottom, self.index)

    def scroll_down(self, count=None, **_):
        self._scroll(count, lambda margins: margins.top, self.reverse_index)

    def _scroll(self, count, edge, step):
        """count single-line scrolls of the region, each done from its edge,
        the cursor left where it was."""
        margins = self.margins or pyte.screens.Margins(0, self.lines - 1)
        saved = self.cursor.y
        self.cursor.y = edge(margins)
        for _ in range(min(count or 1, margins.bottom - margins.top + 1)):
            step()
        self.cursor.y = saved


class ByteStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, S="scroll_up", T="scroll_down")


class Terminal(Closing):
    """chat-client on a pseudo-terminal of fixed size; stderr kept apart."""

    def __init__(self, binary, cwd, rows=ROWS, cols=COLS, user=None, env=None, stack_bytes=None):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        env_extra, env = env, {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        env.update(LC_ALL="C.UTF-8", LANG="C.UTF-8", TERM="screen-256color", ESCDELAY="25",
                   HOME=cwd)
        env.update(env_extra or {})
        self.stderr_path = os.path.join(cwd, ".stderr")
        self.stderr_file = open(self.stderr_path, "wb")
        # user: run as that uid (and gid), with no supplementary groups.
        command = [binary] if user is None else ["setpriv", "--reuid=%d" % user, "--regid=%d" % user,
                                                 "--clear-groups", binary]
        self.stack_bytes = stack_bytes
        self.proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=self.slave, stdout=self.slave,
                                     stderr=self.stderr_file, start_new_session=True,
                                     preexec_fn=self._prepare_child)
        self.screen = Screen(cols, rows)
        self.stream = ByteStream(self.screen)
        self.raw = bytearray()
        self.lock = threading.RLock()
        self.changed = threading.Condition(self.lock)
        self.stopping = False
        self.reading = threading.Event()  # clear: the master is left unread, as by a stalled connection
        self.reading.set()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _prepare_child(self):
        """The pty as controlling terminal; stack_bytes: the main thread's
        stack limit, which exec takes over."""
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        if self.stack_bytes is not None:
            _, hard = resource.getrlimit(resource.RLIMIT_STACK)
            resource.setrlimit(resource.RLIMIT_STACK, (self.stack_bytes, hard))

    def _read(self):
        while True:
            if not self.reading.wait(0.2):
                if self.stopping:
                    break
                continue
            try:
                ready, _, _ = select.select([self.master], [], [], 0.2)
                if not ready:
                    if self.stopping:
                        break
                    continue
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            if not data:
                break
            with self.changed:
                self.raw += data
                self.stream.feed(data)
                self.changed.notify_all()

    def pause_reading(self):
        """Stops reading the master: once the pty's buffer is full, the
        program's writes to the terminal wait, as behind a stalled ssh."""
        self.reading.clear()

    def resume_reading(self):
        self.reading.set()

    def type(self, data, timeout=20):
        """Writes data to the program's terminal. The terminal holds a few
        KiB: a longer write waits for the program to read, and one into a
        program that stopped reading or died would wait for ever, so it is
        bounded."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        failure = []

        def write_all():
            view = memoryview(data)
            try:
                while view:
                    view = view[os.write(self.master, view):]
            except OSError as error:  # the terminal closed under a write that timed out
                failure.append(error)

        writer = threading.Thread(target=write_all, daemon=True)
        writer.start()
        writer.join(timeout)
        if writer.is_alive():
            raise Timeout("%d bytes still not taken after %ss:\n%s" % (len(data), timeout, self.text()))
        if failure:
            raise failure[0]

    def display(self):
        """pyte's display, except that a wide character's second cell left
        behind alone (curses inserts a character to fill the last cell of the
        screen, and pyte shifts half a wide character) shows as a blank
        instead of breaking the display."""
        with self.lock:
            rows = []
            for y in range(self.screen.lines):
                cells, skip = [], False
                for x in range(self.screen.columns):
                    data = self.screen.buffer[y][x].data
                    if skip:
                        skip = False
                    elif not data:
                        cells.append(" ")
                    else:
                        cells.append(data)
                        skip = wcwidth(data[0]) == 2
                rows.append("".join(cells))
            return rows

    def lines(self):
        return [line.rstrip() for line in self.display()]

    def text(self):
        return "\n".join(self.lines())

    def wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                if predicate(self):
                    return
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Timeout("screen never showed %s within %ss:\n%s" %
                                  (what, timeout, "\n".join(self.lines())))
                self.changed.wait(min(left, 0.1))

    def wait_text(self, needle, timeout=20):
        self.wait(lambda t: needle in "\n".join(t.display()), timeout, repr(needle))

    def row_of(self, needle):
        """Row holding needle, -1 if none; call with the lock held or after waiting."""
        for i, line in enumerate(self.display()):
            if needle in line:
                return i
        return -1

    def colour_at(self, row, col):
        with self.lock:
            return self.screen.buffer[row][col].fg

    def cursor(self):
        with self.lock:
            return self.screen.cursor.y, self.screen.cursor.x

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout("chat-client still running after %ss:\n%s" % (timeout, self.text()))

    def settle_output(self, timeout=5):
        """After exit: read what is left in the pty, then stop reading."""
        self.stopping = True  # the reader stops at its first quiet moment
        self.reader.join(timeout)

    def stderr(self):
        self.stderr_file.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def tty_modes(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(10)
        self.stopping = True
        self.reader.join(5)
        os.close(self.master)
        os.close(self.slave)
        self.stderr_file.close()


def memory_mib(pid, field):
    """A memory figure of the process from /proc (VmRSS, VmHWM, ...), in MiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no %s for %d" % (field, pid))


def write_config(directory, address, server_key_hex, signing_key=None, size=CONFIG_SIZE):
    """A client.conf as the program writes it; returns the identity's public key hex."""
    signing_key = signing_key or nacl.signing.SigningKey.generate()
    public = bytes(signing_key.verify_key)
    record = (address.encode().ljust(256, b"\0") + bytes.fromhex(server_key_hex) + public +
              bytes(signing_key) + public)
    assert len(record) == CONFIG_SIZE
    path = os.path.join(directory, "client.conf")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(record[:size])
    return public.hex()


class Session:
    """The working directories, the relay and the terminals of one case; made
    by session(), which tears them all down on leaving its with block."""

    def __init__(self, stack, client, server, server_args):
        self._stack = stack
        self._client = client
        self.dir = self.new_dir()
        self.server = stack.enter_context(RelayProgram(server, *server_args)) if server else None

    def new_dir(self):
        return self._stack.enter_context(tempfile.TemporaryDirectory(prefix="chat-e2e-", ignore_cleanup_errors=True))

    def client(self, directory=None, **options):
        """chat-client on a terminal of its own, in directory (the session's
        first one by default); options: rows, cols, user, env (added to the
        environment), stack_bytes (the main thread's stack)."""
        return self._stack.enter_context(Terminal(self._client, directory or self.dir, **options))


def connected_client(session, timeout=20):
    """chat-client on a ready client.conf in the session's directory, once the
    relay has its hello and the notice is on screen."""
    identity = write_config(session.dir, session.server.address, session.server.key_hex)
    terminal = session.client()
    session.server.wait_line(r"^hello identity=%s " % identity, timeout)
    terminal.wait_text("Connected. Press Esc to exit.", timeout)
    return terminal


@contextlib.contextmanager
def session(client, server=None, *server_args):
    """A Session for the client program, with the relay program started with
    server_args on this process's relay address (no relay when server is None)."""
    with contextlib.ExitStack() as stack:
        yield Session(stack, client, server, server_args)


def run_case(cases, argv, use_programs):
    """Command line of a case script: PROGRAM CLIENT SERVER CASE. Hands the two
    programs to use_programs, runs the named case; returns the exit code."""
    if len(argv) != 4 or argv[3] not in cases:
        sys.stderr.write("usage: %s CLIENT SERVER {%s}\n" % (argv[0], ",".join(sorted(cases))))
        return 2
    use_programs(argv[1], argv[2])
    cases[argv[3]]()
    print("ok", argv[3])
    return 0
