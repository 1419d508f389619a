import hashlib
import struct
import unittest

import credentials as c


def expected_hash(kind, user_id, secret, id_units=None):
    """The hashed message written out by hand for ASCII-or-BMP texts."""
    message = (kind + struct.pack("<I", len(user_id) if id_units is None else id_units) + user_id.encode("utf-8")
               + struct.pack("<I", len(secret)) + secret.encode("utf-16-le"))
    return kind + hashlib.sha256(message).digest()


class UserInputTest(unittest.TestCase):
    def test_kinds_and_canonical_forms(self):
        for user_id, secret, kind, canonical, type_, hashed_secret in [
            ("987 654-321", "hemmelig", b"D", "987654321", c.PASSWORD, "HEMMELIG"),
            ("0102031234", "123456", b"C", "0102031234", c.PIN, "123456"),
            ("010203-1234", "Abc", b"C", "0102031234", c.PASSWORD, "ABC"),
            ("010203-123a", "x", b"C", "010203123a", c.PASSWORD, "X"),
            (" anna ", "MiXeD", b"A", "ANNA", c.PASSWORD, "MIXED"),
            ("01020-31234", "pw", b"A", "01020-31234", c.PASSWORD, "PW"),
            ("0102031234-", "pw", b"A", "0102031234-", c.PASSWORD, "PW"),
            ("", "pw", b"A", "", c.PASSWORD, "PW"),
            ("١٢٣٤٥٦٧٨٩", "pw", b"D", "١٢٣٤٥٦٧٨٩", c.PASSWORD, "PW"),   # Arabic-Indic digits are digits
        ]:
            with self.subTest(user_id=user_id):
                credential = c.from_user_input(user_id, secret)
                self.assertEqual((credential.user_id, credential.type), (canonical, type_))
                self.assertEqual(credential.hash, expected_hash(kind, canonical, hashed_secret))
                self.assertEqual(len(credential.hash), 33)

    def test_id_length_counts_utf16_units_not_bytes(self):
        credential = c.from_user_input("010203123\u00e9", "pw")
        self.assertEqual(credential.user_id, "010203123\u00e9")
        self.assertEqual(credential.hash, expected_hash(b"C", "010203123\u00e9", "PW", id_units=10))

    def test_refused_alias_makes_no_hash(self):
        for user_id, text in [("anna$", "Tegnet '$' er ikke tilladt i brugernavnet."),
                              ("a\u20acb", "Tegnet med unicode 8364 er ikke tilladt i brugernavnet."),
                              ("s\u00f8ren", "Tegnet med ASCII-kode 248 (\u00f8) er ikke tilladt i brugernavnet."),
                              ("a\tb", "Tegnet med ASCII-kode 9 (\t) er ikke tilladt i brugernavnet."),
                              ("a\u2018", "Tegnet med unicode 8216 er ikke tilladt")]:
            with self.subTest(user_id=user_id):
                with self.assertRaises(c.InvalidUserName) as caught:
                    c.from_user_input(user_id, "pw")
                self.assertIn(text, str(caught.exception))
        c.validate_user_name("a\u2019b\u201d @\"!#%&()*+,-.:;=?^_{}")


class PasswordUpperCaseTest(unittest.TestCase):
    def test_one_to_one_mapping_per_code_unit(self):
        for password, expected in [("abc", "ABC"), ("æøå", "ÆØÅ"), ("straße", "STRAßE"), ("ǆ", "Ǆ"),
                                   ("\u1f80", "\u1f80"), ("\u0149", "\u0149"), ("\ufb01", "\ufb01"),
                                   ("\U00010428", "\U00010428")]:   # a surrogate pair stays as it is
            with self.subTest(password=password):
                self.assertEqual(c.canonical_password(password), expected)

    def test_pin_detection(self):
        self.assertTrue(c.is_pin("123456"))
        self.assertTrue(c.is_pin("١٢٣٤٥٦"))
        for text in (" 123456", "12345a", "1234567", "12345"):
            self.assertFalse(c.is_pin(text), text)


class SoleControlTest(unittest.TestCase):
    def test_pid_as_given_password_upper_cased(self):
        credential = c.sole_control("PID:9208-2002-2-1", "hemmelig")
        self.assertEqual(credential.hash, expected_hash(b"S", "PID:9208-2002-2-1", "HEMMELIG"))

    def test_code_stage_password_is_utf8_read_as_latin1(self):
        self.assertEqual(c.code_stage_password("Hemmelig1"), "Hemmelig1")
        self.assertEqual(c.code_stage_password("Kode\u00e67x"), "Kode\u00c3\u00a67x")
        self.assertEqual(c.code_stage_password("ab\0cd"), "ab")

    def test_password_change_blob_layout(self):
        blob = c.for_password_change("0102031234", "987654321", "PID:1", "anna", "old", "new")
        self.assertEqual(len(blob), 5 * 37 + 4 + 4)
        self.assertEqual(blob[:4], b"\0\0\0\x21")
        self.assertEqual(blob[4:37], expected_hash(b"C", "0102031234", "NEW"))
        self.assertEqual(blob[3 * 37 + 4:4 * 37], expected_hash(b"S", "PID:1", "OLD"))
        self.assertEqual(blob[-8:], b"\0\0\0\x04anna")
        self.assertTrue(c.is_password_change(blob))
        self.assertFalse(c.is_password_change(blob[:-1]))
        self.assertFalse(c.is_password_change(blob[37:]))


if __name__ == "__main__":
    unittest.main()
