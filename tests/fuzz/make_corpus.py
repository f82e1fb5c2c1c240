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
