"""PC fingerprint: the 32-slot table (PcDna), its identifiers, the authenticator over selected slots,
and the enrolment that carries the whole table to the server.

Enrolment keys (the rule the client shares with this server):
    encryption key     = SHA-256("PcFpEnrolmentEncryptionKey" || IV)
    authentication key = SHA-256("PcFpEnrolmentAuthenticationKey")
Enrolment = AES-256-CBC(table, encryption key, IV), no padding (1024 bytes)
            || HMAC-SHA-256(authentication key, those 1024 bytes)
"""

import hashlib
import hmac
import struct

from envelope import aes_cbc

SLOTS = 32
SLOT_SIZE = 32
TABLE_SIZE = SLOTS * SLOT_SIZE
ENROLMENT_SIZE = TABLE_SIZE + 32
LIBRARY_VERSION = "Linux 0.5a"

ENCRYPTION_KEY_PIECE = b"PcFpEnrolmentEncryptionKey"
AUTHENTICATION_KEY_PIECE = b"PcFpEnrolmentAuthenticationKey"

HOST_NAME, SYSTEM_NAME, CPU_ID, DISK_INFO, USER_ID = 0, 1, 2, 5, 12


class FingerprintError(ValueError):
    pass


def default_slot(i):
    return hashlib.sha256(struct.pack("<I", i)).digest()


def slot_value(i, text):
    """SHA-256 of a collected text, or the slot's default for nothing collected."""
    if not text or text[0] == 0:
        return default_slot(i)
    return hashlib.sha256(text).digest()


def make_table(collected):
    """A table from {slot: collected bytes}; the other slots hold their defaults."""
    return b"".join(slot_value(i, collected.get(i, b"")) for i in range(SLOTS))


def slot(table, i):
    return table[SLOT_SIZE * i:SLOT_SIZE * (i + 1)]


def identifiers(table):
    return b"".join(hashlib.sha256(b"PcFpIdentifier%02d" % i + slot(table, i)).digest() for i in range(SLOTS))


def authenticator(table, mask, salt):
    if len(salt) != 16:
        raise FingerprintError("salt must be 16 bytes")
    digest = hashlib.sha256(b"PcFpAuthenticator" + struct.pack("<I", mask) + bytes(salt))
    for i in range(SLOTS):
        if mask >> i & 1:
            digest.update(slot(table, i))
    return digest.digest()


def enrolment_keys(iv):
    return (hashlib.sha256(ENCRYPTION_KEY_PIECE + bytes(iv)).digest(),
            hashlib.sha256(AUTHENTICATION_KEY_PIECE).digest())


def enroll(table, iv):
    if len(iv) != 16:
        raise FingerprintError("IV must be 16 bytes")
    encryption_key, authentication_key = enrolment_keys(iv)
    body = aes_cbc(encryption_key, iv, bytes(table))
    return body + hmac.new(authentication_key, body, hashlib.sha256).digest()


def open_enrolment(blob, iv):
    """The table carried by an enrolment made with the given IV."""
    if len(blob) != ENROLMENT_SIZE:
        raise FingerprintError("enrolment must be %d bytes, got %d" % (ENROLMENT_SIZE, len(blob)))
    encryption_key, authentication_key = enrolment_keys(iv)
    body, tag = bytes(blob[:TABLE_SIZE]), bytes(blob[TABLE_SIZE:])
    if not hmac.compare_digest(hmac.new(authentication_key, body, hashlib.sha256).digest(), tag):
        raise FingerprintError("enrolment authenticator does not verify")
    return aes_cbc(encryption_key, iv, body, decrypt=True)
