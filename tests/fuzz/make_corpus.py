#!/usr/bin/python3
"""Writes the seed corpus of every fuzz target into corpus/<target>/.

The frames are sealed with the same fixed key and counters as fuzz_keys.h, so
the fuzzer starts from inputs that get past decryption. Run it again after
changing either; the output is deterministic.
"""
import os
import shutil
import struct
import sys

from nacl.bindings import crypto_aead_xchacha20poly1305_ietf_encrypt as seal

HERE = os.path.dirname(os.path.abspath(__file__))
FRAME_KEY = bytes(range(32))
DECRYPT_NONCE = b"\xa5" * 24
SENDER = bytes([0xab] * 32)


def packet(ptype, key, payload, length=None):
    length = len(payload) if length is None else length
    return bytes([ptype]) + key + struct.pack(">I", length) + payload


def counter(k):
    return k.to_bytes(24, "little")


def frame(plain, index):
    cipher = seal(plain, None, counter(index), FRAME_KEY)
    return struct.pack(">I", len(cipher)) + cipher


def frames(plains):
    return b"".join(frame(p, i) for i, p in enumerate(plains))


# The keyboard target's tokens (fuzz_keyboard.cpp): the first byte picks the
# mouse report form, then a pause, keypad codes, runs of ESC and whole keys.
X10, SGR, NO_MOUSE = 0, 1, 2
PAUSE = b"\xfb"
ESC = b"\x1b"
RESIZE, MOUSE, BACKSPACE, ENTER, UP = 0, 1, 2, 3, 4  # indices into keypadCodes


def keypad(index):
    return bytes([0xFC, index])


def escape_run(count, shift=0):
    """count << shift ESC; count from 1 to 256, shift up to 10."""
    return bytes([0xFD, shift, count - 1])


def whole(kind, *content, resize_at=0, extra_escapes=0):
    return bytes([0xFE, kind, resize_at, extra_escapes, *content])


def keyboard_reports():
    """One of each whole key, a letter after each."""
    return b"".join(key + letter for key, letter in zip([
        whole(0, 3, 0x11, 0x1B, 0x15, 0x01),          # CSI 1;5A
        whole(1, 1, 0x05, 0x10),                      # SS3 5P
        whole(2, 0, 1, *b"11;rgb:0/0/0/xyz", 1),      # OSC ... BEL
        whole(2, 1, 1, *b"1$r0m...........", 0),      # DCS ... ESC \\
        whole(3, 0x20, 0x21, 0x21),                   # X10 mouse report
        whole(4, 0, 2, 1, 1),                         # SGR mouse report
        whole(5, 0, 1, 1),                            # KEY_MOUSE and its tail
        whole(6, 0x42),                               # Alt+b
        whole(7, 0, 0, 0x69),                         # Alt+e acute
        whole(8, BACKSPACE),                          # Alt+Backspace as a keypad code
        whole(9, 0x01, 0xF5, 0x80),                   # a character
    ], [bytes([c]) for c in b"abcdefghijk"]))


def corpus():
    hello = packet(2, SENDER, b"hello")
    return {
        "fuzz_packet": {
            "empty": b"",
            "short36": bytes(36),
            "no_payload": packet(2, SENDER, b""),
            "abc": packet(1, SENDER, b"abc"),
            "trailing": packet(2, SENDER, b"abc") + b"12345",
            "promises_more": packet(2, SENDER, b"ab", length=3),
            "huge_length": packet(2, SENDER, b"abc", length=0xFFFFFFFF),
        },
        "fuzz_decrypt": {
            "empty": b"",
            "tag_only": bytes(16),
            "sealed": seal(hello, None, DECRYPT_NONCE, FRAME_KEY),
            "sealed_empty": seal(b"", None, DECRYPT_NONCE, FRAME_KEY),
            "wrong_nonce": seal(hello, None, counter(0), FRAME_KEY),
        },
        "fuzz_frame_stream": {
            "one": frame(hello, 0),
            "three": frames([hello, packet(2, SENDER, "h\u00e9".encode()), packet(7, bytes(32), b"")]),
            "unparsable_plaintext": frames([b"short", packet(2, SENDER, b"ab", length=9), hello]),
            "tiny_lengths": struct.pack(">I", 0) + struct.pack(">I", 5) + b"12345" + frame(hello, 2),
            "wrong_counter": frame(hello, 1) + frame(hello, 1),
            "cut_mid_frame": frame(hello, 0) + frame(hello, 1)[:20],
            "huge_length": frame(hello, 0) + b"\xff\xff\xff\xff" + b"trickle",
            # Around the read loop's 64 KiB buffer: a frame longer than it, and
            # one that fills it exactly with its length word.
            "longer_than_buffer": frames([hello, packet(2, SENDER, bytes(range(256)) * 280), hello]),
            "fills_buffer": frames([packet(2, SENDER, b"x" * (65536 - 4 - 16 - 37)), hello]),
        },
        "fuzz_utf8": {
            "ascii": b"hi there",
            "two_byte": b"h\xc3\xa9",
            "euro": b"\xe2\x82\xac",
            "astral": b"\xf0\x9f\x98\x80",
            "bom_nul": b"\xef\xbb\xbfa\x00b",
            "cut_at_end": b"abc\xe2\x82",
            "overlong": b"\xc0\x80",
            "surrogate": b"\xed\xa0\x80",
            "too_high": b"\xf4\x90\x80\x80",
        },
        "fuzz_load_config": {
            "empty": b"",
            "short": bytes(383),
            "exact": b"127.0.0.1".ljust(256, b"\0") + bytes(range(128)),
            "long": bytes(range(256)) * 2,
        },
        "fuzz_keyboard": {
            "typed_line": bytes([X10]) + PAUSE + b"hello\nworld\x7f",
            "three_escapes": bytes([X10]) + PAUSE + b"hello" + ESC * 3,
            "long_run_then_a_cursor_key": bytes([X10]) + PAUSE + b"a" + escape_run(196, 10) + whole(0, 0, 0x01) + b"b",
            "long_run_alone": bytes([SGR]) + PAUSE + b"a" + escape_run(196, 10) + PAUSE + b"b",
            "typed_ahead": bytes([X10]) + b"hi\nab" + ESC + b"c\n",
            "typed_ahead_then_sequences": bytes([SGR]) + b"ab" + PAUSE + ESC + b"b" + keyboard_reports(),
            "reports_x10": bytes([X10]) + PAUSE + keyboard_reports(),
            "reports_sgr": bytes([SGR]) + PAUSE + keyboard_reports() + ESC + ESC,
            "reports_no_mouse": bytes([NO_MOUSE]) + PAUSE + keyboard_reports() + PAUSE,
            "resizes": bytes([X10]) + PAUSE + keypad(RESIZE) + b"a" + whole(0, 2, 0x11, 0x15, 0x01, resize_at=3) +
                       whole(9, 0, 0x10, 0, resize_at=1) + ESC + keypad(RESIZE) + ESC + PAUSE,
            "keypad_codes": bytes([X10]) + PAUSE + b"ab" + keypad(BACKSPACE) + keypad(UP) + keypad(ENTER) +
                            b"".join(keypad(i) for i in range(5, 11)) + b"\xc3\xa9",
            "escape_runs_before_keys": bytes([SGR]) + PAUSE + whole(2, 2, 1, *b"G=1;OK..........", 0, extra_escapes=3) +
                                       escape_run(9) + keypad(MOUSE) + b" !!" + escape_run(17) + b"x",
        },
        "fuzz_first_run": {
            "typical": b"127.0.0.1\n" + b"ab" * 32 + b"\n",
            "retry_words": b"\nshort also-short\n" + b"0F" * 32 + b"\n",
            "end_of_input": b"127.0.0.1\nabc",
            "nothing": b"",
            "long_address": b"a" * 300 + b"\n" + b"11" * 32 + b"\n",
            "bad_pairs": b"host\n" + b"zz" * 32 + b"\n" + b"+f-1" * 16 + b"\n",
        },
    }


def main():
    root = os.path.join(HERE, "corpus")
    for target, files in corpus().items():
        folder = os.path.join(root, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, content in files.items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(content)
    return 0


if __name__ == "__main__":
    sys.exit(main())
