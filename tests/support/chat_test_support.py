"""What the Python test scripts share: this process's loopback addresses,
chat-test-server in a child process, and the check helpers.

Standard library only: the Windows end-to-end driver runs without pyte.
Every wait has a deadline.
"""
import os
import re
import subprocess
import threading
import time

# Loopback addresses on port 8081, the scheme of tests/support/loopback.h.
# A test server never shares its address with another process's, so tests run
# side by side:
#   127.0.0.1, ::1    tests that need them hold ctest's "loopback-8081" lock
#   127.64.0.0/10     block 0: C++ integration tests; where nothing listens
#                     for a Python test that needs a refused address
#   127.128.0.0/10    block 1: an integration test's second server
#   127.192.0.0/10    block 2 (RELAY_BLOCK): the C++ soak and test-server
#                     tests, and every chat-test-server the Python tests start
#   127.77.0.1        the frame-stream fuzz target's peer, on a port the
#                     system picks (never 8081)
# Pids are unique among running processes, so one process's addresses never
# meet another's; a process must only not hold one block twice at once.
RELAY_BLOCK = 2
REFUSED_BLOCK = 0


def process_loopback(block):
    """127.B.x.y: the pid's low 22 bits fill the rest of B, x and y; block
    (0..2) picks where B starts, as processLoopback(block) does in C++."""
    if block not in (0, 1, 2):
        raise ValueError("loopback block %r is not 0, 1 or 2" % (block,))
    pid = os.getpid() & 0x3FFFFF
    return "127.%d.%d.%d" % (64 * (block + 1) + (pid >> 16), (pid >> 8) & 0xFF, pid & 0xFF)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_equal(actual, expected, what):
    check(actual == expected, "%s: expected %r, got %r" % (what, expected, actual))


class Timeout(AssertionError):
    pass


class Closing:
    """Closed on leaving its with block."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class RelayProgram(Closing):
    """chat-test-server on this process's relay address, its output lines
    collected on a thread; stopped on leaving its with block.

    Two ways to read the lines: wait_line and matching look at every line
    (from an index on), expect, next_line and drain consume them in order and
    keep what they passed over in seen."""

    def __init__(self, binary, *args, timeout=20):
        self.address = process_loopback(RELAY_BLOCK)
        self.proc = subprocess.Popen([binary, "--address", self.address, *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lines = []
        self.cursor = 0
        self.ended = False
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        try:
            # The program's first two lines: its public key, then where it listens.
            key = re.fullmatch(r"key ([0-9a-f]{64})", self.next_line(timeout))
            check(key, "first line not a key: %r" % self.seen)
            check_equal(self.next_line(timeout), "listening %s:8081" % self.address, "second line")
        except BaseException:
            self.close()
            raise
        self.key_hex = key.group(1)

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def _wait(self, pattern, timeout, find):
        """Waits for find(regex) (called with the lock held) to return a match."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                m = find(regex)
                if m:
                    return m
                if self.ended:
                    raise AssertionError("server ended: %s" % self.proc.stderr.read())
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Timeout("no server line /%s/ within %ss; got %r" % (pattern, timeout, self.lines))
                self.cond.wait(left)

    def wait_line(self, pattern, timeout, start=0):
        """First line from index start on matching pattern."""
        def first(regex):
            for line in self.lines[start:]:
                m = regex.search(line)
                if m:
                    return m
            return None
        return self._wait(pattern, timeout, first)

    def matching(self, pattern):
        regex = re.compile(pattern)
        with self.cond:
            return [l for l in self.lines if regex.search(l)]

    @property
    def seen(self):
        """The lines expect, next_line and drain have consumed."""
        with self.cond:
            return self.lines[:self.cursor]

    def expect(self, pattern, timeout):
        """The next line matching pattern; the lines before it count as seen."""
        def consume(regex):
            while self.cursor < len(self.lines):
                self.cursor += 1
                m = regex.search(self.lines[self.cursor - 1])
                if m:
                    return m
            return None
        return self._wait(pattern, timeout, consume)

    def next_line(self, timeout):
        """The next line, whatever it says."""
        return self.expect(r"^", timeout).string

    def drain(self, seconds):
        """The lines not consumed yet and those that arrive within seconds
        (sooner if the program ends); all count as seen."""
        deadline = time.monotonic() + seconds
        with self.cond:
            while not self.ended and (left := deadline - time.monotonic()) > 0:
                self.cond.wait(left)
            lines = self.lines[self.cursor:]
            self.cursor = len(self.lines)
            return lines

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def quit(self, timeout=10):
        """Asks the program to end; its exit code."""
        self.command("quit")
        return self.proc.wait(timeout)

    def close(self):
        """Stops the program: quit, or a kill when that fails."""
        if self.proc.poll() is None:
            try:
                self.quit()
            except (BrokenPipeError, ValueError, subprocess.TimeoutExpired):  # ValueError: stdin closed
                self.proc.kill()
                self.proc.wait(10)
        self.reader.join(10)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except OSError:  # a flush into a pipe nobody reads any more
                pass
