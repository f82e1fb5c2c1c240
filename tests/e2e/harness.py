"""Drives chat-client in a pseudo-terminal against chat-test-server.

The screen is read back through pyte, so tests see what a person would see,
colours included. Every wait has a deadline.
"""
import fcntl
import os
import random
import re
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

ROWS, COLS = 24, 120
CONFIG_SIZE = 384
# pyte's names for colours 2 and 3 of the terminal.
GREEN, YELLOW = "green", "brown"


class Timeout(AssertionError):
    pass


def random_loopback():
    # Spread over a /16 of our own so parallel tests (and reruns) get different servers.
    return "127.86.%d.%d" % (random.randint(0, 255), random.randint(1, 254))


class Server:
    """chat-test-server with its event lines collected on a thread."""

    def __init__(self, binary, *args, address=None):
        self.address = address or random_loopback()
        self.proc = subprocess.Popen([binary, "--address", self.address, *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lines = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        key = self.wait_line(r"^key ([0-9a-f]{64})$", 20)
        self.key_hex = key.group(1)
        self.wait_line(r"^listening ", 20)

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)  # end of output
            self.cond.notify_all()

    def wait_line(self, pattern, timeout, start=0):
        """First line from index start on matching pattern."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines[start:]:
                    if line is None:
                        raise AssertionError("server ended: %s" % self.proc.stderr.read())
                    m = regex.search(line)
                    if m:
                        return m
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Timeout("no server line /%s/ within %ss; got %r" % (pattern, timeout, self.lines))
                self.cond.wait(left)

    def matching(self, pattern):
        regex = re.compile(pattern)
        with self.cond:
            return [l for l in self.lines if l is not None and regex.search(l)]

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.command("quit")
                self.proc.wait(10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait(10)


def start_server(binary, *args):
    """A server on a fresh loopback address; another address when one is taken."""
    last = None
    for _ in range(5):
        try:
            return Server(binary, *args)
        except AssertionError as error:
            last = error
    raise last


class Terminal:
    """chat-client on a pseudo-terminal of fixed size; stderr kept apart."""

    def __init__(self, binary, cwd, rows=ROWS, cols=COLS):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        env.update(LC_ALL="C.UTF-8", LANG="C.UTF-8", TERM="screen-256color", ESCDELAY="25",
                   HOME=cwd)
        self.stderr_path = os.path.join(cwd, ".stderr")
        self.stderr_file = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([binary], cwd=cwd, env=env, stdin=self.slave, stdout=self.slave,
                                     stderr=self.stderr_file, start_new_session=True,
                                     preexec_fn=self._controlling_tty)
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.lock = threading.RLock()
        self.changed = threading.Condition(self.lock)
        self.stopping = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _controlling_tty(self):
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def _read(self):
        while True:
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

    def type(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        os.write(self.master, data)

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


def make_workdir():
    return tempfile.mkdtemp(prefix="chat-e2e-")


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
