#!/usr/bin/python3
"""The chat-test-server program as scripts see it: its output lines, its
commands, its key file, relaying, and the fault flag. The client here is an
independent implementation of the wire protocol in PyNaCl, so the program is
checked against the protocol and not against the C++ core."""

import os
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

import nacl.bindings as nb
import nacl.exceptions

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from chat_test_support import RELAY_BLOCK, Closing, RelayProgram, process_loopback  # noqa: E402

PROGRAM = None  # set from the command line
WAIT = 5.0  # seconds; every wait below is bounded by it


def recv_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError("stream ended after %d of %d bytes" % (len(data), count))
        data += chunk
    return data


class PyClient(Closing):
    def __init__(self, address, server_key):
        self.server_key = server_key
        self.public, self.secret = nb.crypto_sign_keypair()
        self.kx_public, self.kx_secret = nb.crypto_kx_keypair()
        self.sock = socket.create_connection((address, 8081), timeout=WAIT)
        self.rx_counter = 0
        self.tx_counter = 0

    def hello(self, pow_flag=0, nonce=bytes(32), fixed_word=1, spoil_signature=False):
        initial = self.public + self.kx_public + nonce + fixed_word.to_bytes(4, "big") + bytes([pow_flag])
        signature = bytearray(nb.crypto_sign(initial, self.secret)[:64])
        if spoil_signature:
            signature[0] ^= 1
        self.sock.sendall(nb.crypto_box_seal(initial + bytes(signature), self.server_key))

    def reply(self):
        """Opens the 76-byte reply and returns the 36-byte plaintext."""
        reply = recv_exact(self.sock, 76)
        return nb.crypto_box_open(reply[24:], reply[:24], self.server_key, self.kx_secret)

    def handshake(self):
        self.hello()
        plain = self.reply()
        self.rx, self.tx = nb.crypto_kx_client_session_keys(self.kx_public, self.kx_secret, plain[:32])

    def send(self, kind, key, payload):
        plain = bytes([kind]) + key + len(payload).to_bytes(4, "big") + payload
        nonce = self.tx_counter.to_bytes(24, "little")
        self.tx_counter += 1
        cipher = nb.crypto_aead_xchacha20poly1305_ietf_encrypt(plain, None, nonce, self.tx)
        self.sock.sendall(len(cipher).to_bytes(4, "big") + cipher)

    def receive(self):
        length = int.from_bytes(recv_exact(self.sock, 4), "big")
        cipher = recv_exact(self.sock, length)
        nonce = self.rx_counter.to_bytes(24, "little")
        self.rx_counter += 1
        plain = nb.crypto_aead_xchacha20poly1305_ietf_decrypt(cipher, None, nonce, self.rx)
        self.assert_packet(plain)
        return plain[0], plain[1:33], plain[37:]

    @staticmethod
    def assert_packet(plain):
        if len(plain) < 37 or int.from_bytes(plain[33:37], "big") != len(plain) - 37:
            raise AssertionError("not a packet: %s" % plain.hex())

    def close(self):
        self.sock.close()


def hello_line(client, pow_flag=0, nonce=bytes(32), proof="none", signature="ok"):
    return ("hello identity=%s pow=%d nonce=%s proof=%s smallest=unchecked signature=%s"
            % (client.public.hex(), pow_flag, nonce.hex(), proof, signature))


class Started(unittest.TestCase):
    def start(self, *args):
        """The program on this process's relay address; the wrapper checks its
        first lines (the key, then where it listens)."""
        return RelayProgram(PROGRAM, *args, timeout=WAIT)

    @staticmethod
    def client(program):
        return PyClient(program.address, bytes.fromhex(program.key_hex))


class RelayTest(Started):
    def test_two_clients_through_the_relay(self):
        with self.start() as program, self.client(program) as alice:
            alice.handshake()
            self.assertEqual(program.next_line(WAIT), hello_line(alice))
            with self.client(program) as bob:
                bob.handshake()
                self.assertEqual(program.next_line(WAIT), hello_line(bob))

                alice.send(2, alice.public, b"hi all")
                self.assertEqual(program.next_line(WAIT), "packet identity=%s type=2 key=%s payload=%s"
                                 % (alice.public.hex(), alice.public.hex(), b"hi all".hex()))
                self.assertEqual(bob.receive(), (2, alice.public, b"hi all"))

                bob.send(1, alice.public, b"")
                self.assertEqual(program.next_line(WAIT), "packet identity=%s type=1 key=%s payload="
                                 % (bob.public.hex(), alice.public.hex()))
                self.assertEqual(alice.receive(), (1, bob.public, b""))

                # The command reaches both, under counters that stayed in step.
                announcer = bytes(range(32))
                program.command("send %s %s" % (announcer.hex(), b"from stdin".hex()))
                for who in (alice, bob):
                    self.assertEqual(who.receive(), (2, announcer, b"from stdin"))

                raw = bytes.fromhex("0000000301fe02")
                program.command("sendraw " + raw.hex())
                for who in (alice, bob):
                    self.assertEqual(recv_exact(who.sock, len(raw)), raw)

                alice.close()
                self.assertEqual(program.next_line(WAIT), "closed identity=" + alice.public.hex())
                self.assertEqual(program.quit(WAIT), 0)

    def test_burst_goes_out_in_order_and_is_reported(self):
        with self.start() as program, self.client(program) as alice:
            alice.handshake()
            self.assertEqual(program.next_line(WAIT), hello_line(alice))
            sender = bytes([0x5b]) * 32
            program.command("burst 300 %s %s" % (sender.hex(), b"b ".hex()))
            for n in range(300):
                self.assertEqual(alice.receive(), (2, sender, b"b %06d" % n))
            self.assertRegex(program.next_line(WAIT), r"^burst written connection=0 frames=300 steady_ns=\d+$")

            # Filler frames ahead of every line: empty packets, or frames that
            # never open but still take a counter value each.
            program.command("burst 2 %s %s 3" % (sender.hex(), b"f ".hex()))
            for n in range(2):
                for _ in range(3):
                    self.assertEqual(alice.receive(), (2, sender, b""))
                self.assertEqual(alice.receive(), (2, sender, b"f %06d" % n))
            program.command("burst 1 %s %s 2 unopenable" % (sender.hex(), b"u ".hex()))
            for _ in range(2):
                with self.assertRaises(nacl.exceptions.CryptoError):
                    alice.receive()
            self.assertEqual(alice.receive(), (2, sender, b"u 000000"))

            for bad in ("burst 0 %s 61" % sender.hex(), "burst 3 5b 61", "burst x %s 61" % sender.hex(),
                        "burst 3 %s 61 x" % sender.hex(), "burst 3 %s 61 2 other" % sender.hex(),
                        "burst 1000 %s 61 1001" % sender.hex()):
                with self.subTest(bad):
                    program.command(bad)
            program.command("send %s %s" % (sender.hex(), b"after".hex()))
            self.assertEqual(alice.receive(), (2, sender, b"after"), "refused bursts send nothing")
            self.assertEqual(program.quit(WAIT), 0)

    def test_sendlong_repeats_its_pattern_and_its_copies(self):
        with self.start() as program, self.client(program) as alice:
            alice.handshake()
            self.assertEqual(program.next_line(WAIT), hello_line(alice))
            sender = bytes([0x4c]) * 32
            # size, pattern, copies (None: left out)
            for size, pattern, copies in ((0, b"ab", None), (2, b"abc", None), (7, b"abc", 1),
                                          (100_003, b"0123456789", 3), (5, b"\x00\xff", 40)):
                with self.subTest(size=size, pattern=pattern, copies=copies):
                    program.command("sendlong %s %d %s%s" % (sender.hex(), size, pattern.hex(),
                                                             "" if copies is None else " %d" % copies))
                    expected = (pattern * (size // len(pattern) + 1))[:size]
                    for _ in range(copies or 1):  # one frame each, under counters that stay in step
                        self.assertEqual(alice.receive(), (2, sender, expected))
                    self.assertEqual(program.next_line(WAIT), "sendlong written bytes=%d" % size)

            for bad in ("sendlong %s 10 61 0" % sender.hex(), "sendlong %s 10 61 x" % sender.hex(),
                        "sendlong %s 10 61 -1" % sender.hex(), "sendlong %s 10 61 1000001" % sender.hex(),
                        "sendlong %s 1000000 61 1074" % sender.hex(), "sendlong %s 10 61" % sender.hex()[2:]):
                with self.subTest(bad):
                    program.command(bad)
            program.command("send %s %s" % (sender.hex(), b"after".hex()))
            self.assertEqual(alice.receive(), (2, sender, b"after"), "refused sendlongs send nothing")
            self.assertEqual(program.quit(WAIT), 0)
            self.assertEqual(program.drain(WAIT), [], "refused sendlongs report nothing")

    def test_refused_hellos_are_reported_and_closed(self):
        cases = [
            ("spoiled signature", dict(spoil_signature=True), dict(signature="bad")),
            ("proof that does not hold", dict(pow_flag=1, nonce=bytes(32)), dict(pow_flag=1, proof="bad")),
            ("fixed word not 1", dict(fixed_word=0x01000000), dict()),
            ("flag neither 0 nor 1", dict(pow_flag=2), dict(pow_flag=2)),
        ]
        with self.start() as program:
            for name, hello, expected in cases:
                with self.subTest(name), self.client(program) as client:
                    client.hello(**hello)
                    self.assertEqual(program.next_line(WAIT), hello_line(client, **expected))
                    self.assertEqual(client.sock.recv(1), b"", "the server closes without a reply")
                    self.assertEqual(program.next_line(WAIT), "closed identity=" + client.public.hex())

    def test_end_of_input_ends_the_program(self):
        with self.start() as program:
            program.proc.stdin.close()
            self.assertEqual(program.proc.wait(timeout=WAIT), 0)


class KeyFileTest(Started):
    def test_key_survives_a_restart(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "server.key")
            with self.start("--key-file", path) as first:
                self.assertEqual(first.quit(WAIT), 0)
            info = os.stat(path)
            self.assertEqual(info.st_size, 32)
            self.assertEqual(stat.S_IMODE(info.st_mode), 0o600)
            with open(path, "rb") as stored:
                self.assertEqual(nb.crypto_scalarmult_base(stored.read()).hex(), first.key_hex)
            with self.start("--key-file", path) as second:
                self.assertEqual(second.key_hex, first.key_hex)
                self.assertEqual(second.quit(WAIT), 0)

    def test_fresh_key_without_a_file(self):
        with self.start() as first:
            self.assertEqual(first.quit(WAIT), 0)
        with self.start() as second:
            self.assertNotEqual(second.key_hex, first.key_hex)
            self.assertEqual(second.quit(WAIT), 0)


class FaultFlagTest(Started):
    def test_each_handshake_fault(self):
        def bad_reply(client):
            with self.assertRaises(nacl.exceptions.CryptoError):
                client.reply()

        def zero_kx_key(client):
            self.assertEqual(client.reply()[:32], bytes(32))

        def closed_after(count):
            def check(client):
                data = b""
                while True:
                    chunk = client.sock.recv(100)
                    if not chunk:
                        break
                    data += chunk
                self.assertEqual(len(data), count)
            return check

        def silent(client):
            client.sock.settimeout(0.5)
            with self.assertRaises(socket.timeout):
                client.sock.recv(1)

        cases = [("bad-reply", bad_reply), ("zero-kx-key", zero_kx_key),
                 ("close-after-hello", closed_after(0)), ("short-reply", closed_after(38)),
                 ("no-reply", silent)]
        for fault, check in cases:
            with self.subTest(fault), self.start("--fault", fault) as program, self.client(program) as client:
                client.hello()
                self.assertEqual(program.next_line(WAIT), hello_line(client))
                check(client)
                self.assertEqual(program.quit(WAIT), 0)

    def test_held_reply_goes_out_on_release(self):
        with self.start("--fault", "held-reply") as program, self.client(program) as client:
            client.hello()
            self.assertEqual(program.next_line(WAIT), hello_line(client))
            client.sock.settimeout(0.5)
            with self.assertRaises(socket.timeout):
                client.sock.recv(1)
            client.sock.settimeout(WAIT)
            program.command("release")
            self.assertEqual(program.next_line(WAIT), "released")
            client.rx, client.tx = nb.crypto_kx_client_session_keys(client.kx_public, client.kx_secret,
                                                                     client.reply()[:32])
            # Relayed as usual from then on, and a later connection is not held.
            with self.client(program) as other:
                other.handshake()
                client.send(2, client.public, b"after the hold")
                self.assertEqual(other.receive(), (2, client.public, b"after the hold"))
            self.assertEqual(program.quit(WAIT), 0)

    def test_unknown_fault_is_a_usage_error(self):
        result = subprocess.run([PROGRAM, "--address", process_loopback(RELAY_BLOCK), "--fault", "no-such-fault"],
                                capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        self.assertIn("unknown fault no-such-fault", result.stderr)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
