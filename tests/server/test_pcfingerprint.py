import hashlib
import os
import struct
import unittest

import pcfingerprint as fp


class TableTest(unittest.TestCase):
    def test_defaults_and_collected_slots(self):
        table = fp.make_table({fp.HOST_NAME: b"testhost", fp.DISK_INFO: b"", fp.USER_ID: b"\0x"})
        self.assertEqual(len(table), 1024)
        self.assertEqual(fp.slot(table, 0), hashlib.sha256(b"testhost").digest())
        self.assertEqual(fp.slot(table, 5), hashlib.sha256(b"\x05\0\0\0").digest())
        self.assertEqual(fp.slot(table, 12), hashlib.sha256(b"\x0c\0\0\0").digest())   # first byte zero
        self.assertEqual(fp.slot(table, 31), hashlib.sha256(b"\x1f\0\0\0").digest())

    def test_identifiers(self):
        table = os.urandom(1024)
        ids = fp.identifiers(table)
        self.assertEqual(len(ids), 1024)
        self.assertEqual(ids[7 * 32:8 * 32], hashlib.sha256(b"PcFpIdentifier07" + table[7 * 32:8 * 32]).digest())
        self.assertEqual(ids[31 * 32:], hashlib.sha256(b"PcFpIdentifier31" + table[31 * 32:]).digest())

    def test_authenticator_covers_the_masked_slots_in_order(self):
        table, salt = os.urandom(1024), os.urandom(16)
        self.assertEqual(fp.authenticator(table, 0, salt),
                         hashlib.sha256(b"PcFpAuthenticator" + bytes(4) + salt).digest())
        mask = 1 | 1 << 31
        self.assertEqual(fp.authenticator(table, mask, salt),
                         hashlib.sha256(b"PcFpAuthenticator" + struct.pack("<I", mask) + salt
                                        + table[:32] + table[-32:]).digest())
        with self.assertRaises(fp.FingerprintError):
            fp.authenticator(table, 0, bytes(15))


class EnrolmentTest(unittest.TestCase):
    def test_round_trip_and_layout(self):
        table, iv = os.urandom(1024), os.urandom(16)
        blob = fp.enroll(table, iv)
        self.assertEqual(len(blob), 1056)
        self.assertEqual(fp.open_enrolment(blob, iv), table)

    def test_tampered_or_wrong_iv_is_refused(self):
        table, iv = os.urandom(1024), os.urandom(16)
        blob = bytearray(fp.enroll(table, iv))
        self.assertNotEqual(fp.open_enrolment(bytes(blob), os.urandom(16)), table)   # the key depends on the IV
        blob[100] ^= 1
        with self.assertRaisesRegex(fp.FingerprintError, "does not verify"):
            fp.open_enrolment(bytes(blob), iv)
        with self.assertRaisesRegex(fp.FingerprintError, "1056"):
            fp.open_enrolment(bytes(blob[:-1]), iv)


if __name__ == "__main__":
    unittest.main()
