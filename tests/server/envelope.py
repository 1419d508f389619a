"""The sealed envelope: AES-256-CBC with a zero-fill-and-count padding, HMAC-SHA-256 over the IV and
the ciphertext, both keys derived from one session key, and a sequence number inside.

Envelope: LE32 0x80 || IV(16) || CBC(inner block) || HMAC(IV || ciphertext)
Inner block: LE32 type || LE32 sequence || LE32 length || payload
Sole-control block: IV || CBC(LE32 type || LE32 length || data) || HMAC(IV || ciphertext)
"""

import hashlib
import hmac
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from codec import ENCRYPTED

MIN_ENVELOPE = 64
SOLE_CONTROL_TYPE = 302


class EnvelopeError(ValueError):
    """An envelope that does not open."""


def make_key(session_key, n):
    return hashlib.sha256(bytes(session_key) + struct.pack(">I", n)).digest()


def encrypt_key(session_key):
    return make_key(session_key, 1)


def mac_key(session_key):
    return make_key(session_key, 2)


def pad(data):
    """Zero bytes then one byte holding the padding length, 1..16; a whole block for aligned data."""
    count = 16 - len(data) % 16
    return bytes(data) + bytes(count - 1) + bytes([count])


def unpad(data):
    count = data[-1] if data else 0
    if count == 0 or count > 16 or count > len(data):
        raise EnvelopeError("Could not decrypt message")
    return data[:-count]


def aes_cbc(key, iv, data, decrypt=False):
    cipher = Cipher(algorithms.AES(key), modes.CBC(iv))
    worker = cipher.decryptor() if decrypt else cipher.encryptor()
    return worker.update(data) + worker.finalize()


def _seal(prefix, inner, iv, session_key):
    if len(iv) != 16:
        raise ValueError("IV must be 16 bytes")
    body = bytes(iv) + aes_cbc(encrypt_key(session_key), iv, pad(inner))
    return prefix + body + hmac.new(mac_key(session_key), body, hashlib.sha256).digest()


def _open(body, session_key):
    """IV || ciphertext || tag -> the unpadded inner block, the tag checked before deciphering."""
    iv, ciphertext, tag = body[:16], body[16:-32], body[-32:]
    expected = hmac.new(mac_key(session_key), body[:-32], hashlib.sha256).digest()
    if not hmac.compare_digest(expected, tag):
        raise EnvelopeError("Invalid HMAC")
    if not ciphertext or len(ciphertext) % 16:
        raise EnvelopeError("Could not decrypt message")
    return unpad(aes_cbc(encrypt_key(session_key), iv, ciphertext, decrypt=True))


def seal(type_, sequence, payload, iv, session_key):
    inner = struct.pack("<III", type_, sequence, len(payload)) + bytes(payload)
    return _seal(struct.pack("<I", ENCRYPTED), inner, iv, session_key)


def open_envelope(data, expected_sequence, session_key):
    """(type, payload) of an envelope, refused as the client refuses one."""
    data = bytes(data)
    if len(data) < MIN_ENVELOPE:
        raise EnvelopeError("EncTrans::Decrypt(): Data must be at least 64 bytes")
    if struct.unpack_from("<I", data)[0] != ENCRYPTED:
        raise EnvelopeError("Expected outer type 0x80")
    plain = _open(data[4:], session_key)
    if len(plain) < 12:
        raise EnvelopeError("Decrypted message has invalid size")
    type_, sequence, length = struct.unpack_from("<III", plain)
    if sequence != expected_sequence:
        raise EnvelopeError("Unexpected sequence-counter. Expected %d got %d" % (expected_sequence, sequence))
    if length != len(plain) - 12:
        raise EnvelopeError("Decrypted message has invalid size")
    return type_, plain[12:]


def seal_sole_control(type_, data, iv, session_key):
    return _seal(b"", struct.pack("<II", type_, len(data)) + bytes(data), iv, session_key)


def open_sole_control(block, session_key):
    """(type, data) of a sole-control block."""
    block = bytes(block)
    if len(block) < 16 + 16 + 32:
        raise EnvelopeError("Sole-control block too short")
    plain = _open(block, session_key)
    if len(plain) < 8:
        raise EnvelopeError("Decrypted message has invalid size")
    type_, length = struct.unpack_from("<II", plain)
    if length != len(plain) - 8:
        raise EnvelopeError("Decrypted message has invalid size")
    return type_, plain[8:]
