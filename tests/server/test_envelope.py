import hashlib
import hmac
import os
import unittest

import envelope
from codec import Message

KEY = hashlib.sha256(b"session").digest()
IV = bytes(range(16))


class SealTest(unittest.TestCase):
    def test_sizes(self):
        for payload, size in [(b"", 68), (b"\x30\x00", 68), (b"abcd", 84), (bytes(19), 84), (bytes(20), 100)]:
            with self.subTest(length=len(payload)):
                sealed = envelope.seal(0x69, 3, payload, IV, KEY)
                self.assertEqual(len(sealed), size)
                self.assertEqual(sealed[:20], b"\x80\0\0\0" + IV)

    def test_inner_block_and_padding(self):
        sealed = envelope.seal(0x69, 3, b"", IV, KEY)
        plain = envelope.aes_cbc(envelope.encrypt_key(KEY), IV, sealed[20:-32], decrypt=True)
        self.assertEqual(plain, bytes.fromhex("69000000 03000000 00000000 00000004"))
        ivr = envelope.seal(0x70, 2, Message(0x70).sequence(), IV, KEY)
        plain = envelope.aes_cbc(envelope.encrypt_key(KEY), IV, ivr[20:-32], decrypt=True)
        self.assertEqual(plain[-4:], bytes.fromhex("30 00 00 02"))

    def test_keys(self):
        self.assertEqual(envelope.encrypt_key(KEY), hashlib.sha256(KEY + b"\0\0\0\x01").digest())
        self.assertEqual(envelope.mac_key(KEY), hashlib.sha256(KEY + b"\0\0\0\x02").digest())

    def test_round_trip(self):
        payload = Message(0x6A).add_octets(0xA3, os.urandom(300)).sequence()
        self.assertEqual(envelope.open_envelope(envelope.seal(0x6A, 7, payload, IV, KEY), 7, KEY), (0x6A, payload))


class OpenTest(unittest.TestCase):
    def setUp(self):
        self.sealed = envelope.seal(0x68, 1, b"\x30\x00", IV, KEY)

    def refused(self, data, text, seq=1):
        with self.assertRaisesRegex(envelope.EnvelopeError, text):
            envelope.open_envelope(data, seq, KEY)

    def test_every_changed_bit_breaks_the_mac(self):
        for position in (4, 19, 20, len(self.sealed) - 33, len(self.sealed) - 1):
            with self.subTest(position=position):
                data = bytearray(self.sealed)
                data[position] ^= 0x10
                self.refused(bytes(data), "Invalid HMAC")

    def test_refusals_in_order(self):
        self.refused(self.sealed[:63], "at least 64 bytes")
        self.refused(b"\x81" + self.sealed[1:], "Expected outer type 0x80")
        self.refused(self.sealed, "Unexpected sequence-counter. Expected 2 got 1", seq=2)
        with self.assertRaisesRegex(envelope.EnvelopeError, "Invalid HMAC"):
            envelope.open_envelope(self.sealed, 1, hashlib.sha256(b"other").digest())

    def test_wrong_inner_length_and_padding(self):
        def forged(inner):
            body = IV + envelope.aes_cbc(envelope.encrypt_key(KEY), IV, inner)
            return b"\x80\0\0\0" + body + hmac.new(envelope.mac_key(KEY), body, hashlib.sha256).digest()
        self.refused(forged(envelope.pad(bytes.fromhex("68000000 01000000 03000000 3000"))), "invalid size")
        self.refused(forged(bytes(15) + b"\x11"), "Could not decrypt")
        self.refused(forged(bytes(16)), "Could not decrypt")
        self.refused(forged(envelope.pad(bytes(8))), "invalid size")


class SoleControlTest(unittest.TestCase):
    def test_size_and_round_trip(self):
        for n in (0, 7, 8, 33, 200):
            with self.subTest(n=n):
                data = os.urandom(n)
                block = envelope.seal_sole_control(302, data, IV, KEY)
                self.assertEqual(len(block), 16 + 16 * ((8 + n) // 16 + 1) + 32)
                self.assertEqual(envelope.open_sole_control(block, KEY), (302, data))

    def test_tampered_block_is_refused(self):
        block = bytearray(envelope.seal_sole_control(302, b"x" * 33, IV, KEY))
        block[20] ^= 1
        with self.assertRaisesRegex(envelope.EnvelopeError, "Invalid HMAC"):
            envelope.open_sole_control(bytes(block), KEY)


if __name__ == "__main__":
    unittest.main()
