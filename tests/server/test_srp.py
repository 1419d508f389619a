import hashlib
import os
import random
import unittest

from codec import unsigned_integer_bytes
from scenario import SRP_MODULUS_HEX
from srp import Srp, SrpError, session_key


def h(text):
    return bytes.fromhex("".join(text.split()))


# RFC 5054, appendix B: the 1024-bit group, SHA-1, I = "alice", P = "password123".
RFC_N = h("""EEAF0AB9 ADB38DD6 9C33F80A FA8FC5E8 60726187 75FF3C0B 9EA2314C 9C256576 D674DF74 96EA81D3 383B4813
D692C6E0 E0D5D8E2 50B98BE4 8E495C1D 6089DAD1 5DC7D7B4 6154D6B6 CE8EF4AD 69B15D49 82559B29 7BCF1885 C529F566
660E57EC 68EDBC3C 05726CC0 2FD4CBF4 976EAA9A FD5138FE 8376435B 9FC61D2F C0EB06E3""")
RFC_SALT = h("BEB25379 D1A8581E B5A72767 3A2441EE")
RFC_K = h("7556AA04 5AEF2CDD 07ABAF0F 665C3E81 8913186F")
RFC_X = h("94B7555A ABE9127C C58CCF49 93DB6CF8 4D16C124")
RFC_V = h("""7E273DE8 696FFC4F 4E337D05 B4B375BE B0DDE156 9E8FA00A 9886D812 9BADA1F1 822223CA 1A605B53 0E379BA4
729FDC59 F105B478 7E5186F5 C671085A 1447B52A 48CF1970 B4FB6F84 00BBF4CE BFBB1681 52E08AB5 EA53D15C 1AFF87B2
B9DA6E04 E058AD51 CC72BFC9 033B564E 26480D78 E955A5E2 9E7AB245 DB2BE315 E2099AFB""")
RFC_A_SECRET = h("60975527 035CF2AD 1989806F 0407210B C81EDC04 E2762A56 AFD529DD DA2D4393")
RFC_B_SECRET = h("E487CB59 D31AC550 471E81F0 0F6928E0 1DDA08E9 74A004F4 9E61F5D1 05284D20")
RFC_A = h("""61D5E490 F6F1B795 47B0704C 436F523D D0E560F0 C64115BB 72557EC4 4352E890 3211C046 92272D8B 2D1A5358
A2CF1B6E 0BFCF99F 921530EC 8E393561 79EAE45E 42BA92AE ACED8251 71E1E8B9 AF6D9C03 E1327F44 BE087EF0 6530E69F
66615261 EEF54073 CA11CF58 58F0EDFD FE15EFEA B349EF5D 76988A36 72FAC47B 0769447B""")
RFC_B = h("""BD0C6151 2C692C0C B6D041FA 01BB152D 4916A1E7 7AF46AE1 05393011 BAF38964 DC46A067 0DD125B9 5A981652
236F99D9 B681CBF8 7837EC99 6C6DA044 53728610 D0C6DDB5 8B318885 D7D82C7F 8DEB75CE 7BD4FBAA 37089E6F 9C6059F3
88838E7A 00030B33 1EB76840 910440B1 B27AAEAE EB4012B7 D7665238 A8E3FB00 4B117B58""")
RFC_U = h("CE38B959 3487DA98 554ED47D 70A7AE5F 462EF019")
RFC_S = h("""B0DC82BA BCF30674 AE450C02 87745E79 90A3381F 63B387AA F271A10D 233861E3 59B48220 F7C4693C 9AE12B0A
6F67809F 0876E2D0 13800D6C 41BB59B6 D5979B5C 00A172B4 A2A5903A 0BDCAF8A 709585EB 2AFAFA8F 3499B200 210DCC1F
10EB3394 3CD67FC8 8A2F39A4 BE5BEC4E C0A3212D C346D7E4 74B29EDE 8A469FFE CA686E5A""")


def num(data):
    return int.from_bytes(data, "big")


class StandardVersionTest(unittest.TestCase):
    """The standard variant, with the password data s || H(I ":" P), reproduces RFC 5054."""

    def setUp(self):
        self.srp = Srp.standard(RFC_N, b"\x02", "sha1")
        self.data = RFC_SALT + hashlib.sha1(b"alice:password123").digest()

    def test_derived_values(self):
        self.assertEqual(self.srp.k, num(RFC_K))
        self.assertEqual(self.srp.hash_number(self.data), num(RFC_X))
        self.assertEqual(self.srp.verifier(self.data), num(RFC_V))
        self.assertEqual(self.srp.step1(num(RFC_A_SECRET))[1], num(RFC_A))
        self.assertEqual(self.srp.u(num(RFC_A), num(RFC_B)), num(RFC_U))

    def test_both_sides_reach_the_premaster_secret(self):
        b_pub, secret = self.srp.step2(num(RFC_A), self.data, b=num(RFC_B_SECRET))
        self.assertEqual(b_pub, num(RFC_B))
        self.assertEqual(secret, num(RFC_S))
        self.assertEqual(self.srp.step3(num(RFC_A_SECRET), num(RFC_A), num(RFC_B), self.data), num(RFC_S))

    def test_generator_longer_than_modulus(self):
        with self.assertRaisesRegex(SrpError, "Data too long for padding"):
            Srp.standard(b"\x17", b"\x00\x02")


class ProtocolVersionTest(unittest.TestCase):
    def setUp(self):
        self.modulus = bytes.fromhex(SRP_MODULUS_HEX)
        self.srp = Srp.protocol(self.modulus)

    def test_multiplier_hashes_twos_complement_forms(self):
        n = num(self.modulus)
        self.assertEqual(self.srp.k, num(hashlib.sha256(unsigned_integer_bytes(n) + b"\x02").digest()))
        top_bit_modulus = b"\xC5" + os.urandom(127)
        expected = num(hashlib.sha256(b"\x00" + top_bit_modulus + b"\x02").digest())
        self.assertEqual(Srp.protocol(b"\x00" + top_bit_modulus).k, expected)
        self.assertEqual(Srp.protocol(top_bit_modulus).k, expected)

    def test_client_and_server_agree_over_random_seeds(self):
        rng = random.Random(5054)
        for _ in range(40):
            data = rng.randbytes(rng.choice([0, 1, 32, 129, 200]))
            a, a_pub = self.srp.step1(rng.getrandbits(256))
            b_pub, client_secret = self.srp.step2(a_pub, data, b=rng.getrandbits(256))
            server_secret = self.srp.step3(a, a_pub, b_pub, data)
            self.assertEqual(client_secret, server_secret)
            self.assertEqual(session_key(self.srp, client_secret),
                             hashlib.sha256(unsigned_integer_bytes(server_secret)).digest())

    def test_fresh_secret_each_answer(self):
        _, a_pub = self.srp.step1()
        first, second = self.srp.step2(a_pub, b"x"), self.srp.step2(a_pub, b"x")
        self.assertNotEqual(first, second)

    def test_zero_public_values_are_refused(self):
        n = self.srp.n
        for value in (0, n, 2 * n):
            with self.subTest(value=value):
                with self.assertRaisesRegex(SrpError, "A must not be equal to 0 mod N"):
                    self.srp.step2(value, b"data")
                with self.assertRaisesRegex(SrpError, "B must not be equal to 0 mod N"):
                    self.srp.step3(1, 2, value, b"data")
        self.srp.step2(n + 1, b"data")   # reduced to 1 and accepted


if __name__ == "__main__":
    unittest.main()
