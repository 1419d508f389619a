"""The protocol engine driven in-process by the self-test client: every stage, verdict and message fault."""

import unittest
from urllib.parse import quote

import answers
import envelope
import pki
from client import Client, EngineTransport, ServerAnswer, WrongCode
from codec import ABANDON, RETRY
from fixtures import world
from protocol import Engine
from srp import SrpError

DATA = bytes(range(1, 256))


def raw_rsa(issued, data):
    numbers = issued.key.private_numbers()
    n = numbers.public_numbers.n
    return pow(int.from_bytes(data, "big"), numbers.d, n).to_bytes((n.bit_length() + 7) // 8, "big")


class EngineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.world = world()
        cls.engine = Engine(cls.world)
        cls.anna, cls.bo = cls.world.users[:2]

    def client(self, *knobs, **kwargs):
        base = "https://127.0.0.1/" + "".join(quote(k, safe="=,.*:-") + "/" for k in knobs)
        return Client(self.world.client_settings(base), transport=EngineTransport(self.engine), **kwargs)

    def code_for(self, client, user):
        return user.phone_code if user.card["type"] == 2 else dict(user.card["codes"])[client.m4.text(0xA3)]

    def sign(self, *knobs, user=None, user_id="anna", password="hemmelig1", certificate=0, **kwargs):
        user = user or self.anna
        client = self.client(*knobs, **kwargs)
        client.handshake(10)
        client.password_stage(user_id, password, user.certificates[certificate].id)
        return client, client.perform_rsa(password, self.code_for(client, user), DATA)


class HappyPathTest(EngineTest):
    def test_rsa_operation_returns_the_raw_rsa_result_of_the_named_certificate(self):
        for certificate in (0, 1):
            with self.subTest(certificate=certificate):
                client, result = self.sign(certificate=certificate)
                self.assertEqual(result, raw_rsa(self.anna.certificates[certificate].issued, DATA))
                self.assertEqual(client.sent_sequences, [0, 2])
                self.assertEqual(client.seq, 4)

    def test_every_id_kind_and_a_pin(self):
        for user_id, password in [("987 654-321", "HEMMELIG1"), ("010203-1234", "Hemmelig1"), (" ANNA ", "hemmelig1"),
                                  ("anna", "135790")]:
            with self.subTest(user_id=user_id, password=password):
                self.sign(user_id=user_id, password=password)

    def test_telephone_code_user(self):
        client = self.client()
        client.handshake(10)
        m4 = client.password_stage("bo", "kode2ord", self.bo.certificates[0].id)
        self.assertEqual(m4.uint(0xBA), 2)
        self.assertEqual(client.trigger_ivr(), 1)
        self.assertEqual(client.perform_rsa("kode2ord", self.bo.phone_code, DATA),
                         raw_rsa(self.bo.certificates[0].issued, DATA))
        self.assertEqual(client.sent_sequences, [0, 2, 4])

    def test_m4_fields_and_settings(self):
        client = self.client("set.activationFlow=3", "set.noActiveOtpCard=true", "set.moreThanOneOtpCardPending=false",
                             "set.otpCardType=7")
        client.handshake(10)
        m4 = client.password_stage("anna", "hemmelig1")
        self.assertEqual(m4.elements[0][0], 0xB4)
        self.assertEqual((m4.uint(0xB2), m4.boolean(0xB3), m4.boolean(0xB4), m4.uint(0xBA)), (3, True, False, 7))
        self.assertEqual((m4.text(0xA3), m4.text(0xA4), m4.uint(0xA5), m4.text(0xA6)),
                         ("0042", "123-456-789", 4, self.anna.pid))
        self.assertEqual((m4.text(0xAD), m4.uint(0xAE)), ("0102031234", 987654321))
        self.assertEqual(m4.value(0xA7), pki.spki_der(self.anna.certificates[0].issued.key))
        self.assertFalse(m4.has(0xA9) or m4.has(0xBB))

    def test_running_low_flag(self):
        for setting, expected in [(None, (False, False)), ("true", (True, True)), ("false", (True, False))]:
            with self.subTest(setting=setting):
                knobs = ["set.runningLowOnOtp=" + setting] if setting else []
                client, _ = self.sign(*knobs)
                self.assertEqual((client.running_low, client.new_card_ordered), expected)


class PcFingerprintTest(EngineTest):
    def test_challenge_types(self):
        for challenge in (3, 1, 2, 4):   # 3 enrols the table that 1 then needs
            with self.subTest(challenge=challenge):
                client, result = self.sign("set.hwFpChallengeType=%d" % challenge, "set.pcFpSlotMask=2147483649")
                self.assertEqual(result, raw_rsa(self.anna.certificates[0].issued, DATA))

    def test_authenticator_needs_the_enrolled_table(self):
        from pcfingerprint import make_table
        other = make_table({0: b"another-host"})
        client = self.client("set.hwFpChallengeType=3")
        client.handshake(10)
        client.password_stage("bo", "kode2ord")
        client.perform_rsa("kode2ord", self.bo.phone_code, DATA)   # enrols the default self-test table
        with self.assertRaises(WrongCode):   # another computer's authenticator does not fit
            self.sign("set.hwFpChallengeType=1", user=self.bo, user_id="bo", password="kode2ord", pc_table=other)

    def test_enrolment_must_match_the_identifiers(self):
        from pcfingerprint import make_table
        client = self.client("set.hwFpChallengeType=3")
        client.handshake(10)
        client.password_stage("anna", "hemmelig1")
        client.pc_table = make_table({0: b"switched"})
        with self.assertRaises(ServerAnswer) as caught:
            client.perform_rsa("hemmelig1", "734921", DATA)
        self.assertEqual(caught.exception.message.text(0xA0), "SRV002")


class ActivationTest(EngineTest):
    def test_activation_with_enrolment(self):
        client = self.client("set.hwFpChallengeType=3", "set.activationFlow=1")
        client.handshake(10)
        m4 = client.password_stage("anna", "hemmelig1")
        self.assertEqual(m4.uint(0xB2), 1)
        client.activate_user("anna", "NytKodeord1", "734921")

    def test_activation_needs_enrolment_challenge(self):
        client = self.client("set.hwFpChallengeType=1")
        client.handshake(10)
        client.password_stage("anna", "hemmelig1")
        with self.assertRaisesRegex(ValueError, "Cannot activate user"):
            client.activate_user("anna", "NytKodeord1", "734921")


class RetryTest(EngineTest):
    def test_wrong_password_then_right_continues_the_sequence(self):
        client = self.client()
        client.handshake(10)
        with self.assertRaises(ServerAnswer) as caught:
            client.password_stage("anna", "wrong")
        self.assertEqual((caught.exception.message.type, caught.exception.message.uint(0xA0)), (RETRY, 0))
        self.assertFalse(caught.exception.sealed)
        client.password_stage("anna", "hemmelig1")
        with self.assertRaises(WrongCode):
            client.perform_rsa("hemmelig1", "000000", DATA)
        self.assertEqual(client.m4.text(0xA3), "0043")
        client.perform_rsa("hemmelig1", "118234", DATA)
        self.assertEqual(client.sent_sequences, [0, 2, 4, 6])
        self.assertEqual(client.seq, 8)

    def test_third_wrong_code_revokes(self):
        client = self.client()
        client.handshake(10)
        client.password_stage("anna", "hemmelig1")
        for _ in range(2):
            with self.assertRaises(WrongCode):
                client.perform_rsa("hemmelig1", "000000", DATA)
        with self.assertRaises(ServerAnswer) as caught:
            client.perform_rsa("hemmelig1", "000000", DATA)
        self.assertEqual(caught.exception.message.uint(0xA1), 16)

    def test_used_up_card(self):
        client = self.client("set.otpAttempts=9")
        client.handshake(10)
        client.password_stage("anna", "hemmelig1")
        for _ in range(3):
            with self.assertRaises(WrongCode):
                client.perform_rsa("hemmelig1", "000000", DATA)
        with self.assertRaises(ServerAnswer) as caught:
            client.perform_rsa("hemmelig1", "000000", DATA)
        self.assertEqual(caught.exception.message.text(0xA0), "AUTH006")

    def test_wrong_code_as_retry(self):
        client = self.client("wrongotp=retry")
        client.handshake(10)
        client.password_stage("anna", "hemmelig1")
        with self.assertRaises(ServerAnswer) as caught:
            client.perform_rsa("hemmelig1", "000000", DATA)
        self.assertEqual(answers.expected_outcome(caught.exception.message, perform_rsa=True),
                         (answers.WRONG_OTP, "Wrong otp"))

    def test_sole_control_password_must_be_the_signed_in_one(self):
        client = self.client()
        client.handshake(10)
        client.password_stage("anna", "hemmelig1")
        with self.assertRaises(ServerAnswer) as caught:
            client.perform_rsa("other", "734921", DATA)
        self.assertEqual(caught.exception.message.text(0xA0), "SRV002")

    def test_unknown_certificate(self):
        client = self.client()
        client.handshake(10)
        with self.assertRaises(ServerAnswer) as caught:
            client.password_stage("anna", "hemmelig1", bytes(32))
        self.assertEqual(caught.exception.message.uint(0xA1), 28)


class DownloadTest(EngineTest):
    def test_chains_of_the_user(self):
        client = self.client("order=1,2,0")
        client.handshake(6)
        chains = pki.decode_chains(client.get_certificates("0102031234", "hemmelig1"))
        self.assertEqual([(state, certs[2]) for state, certs in chains],
                         [(1, self.anna.certificates[0].der), (2, self.anna.certificates[1].der)])


class VerdictTest(EngineTest):
    def answer_of(self, knobs, stages):
        client = self.client(*knobs)
        with self.assertRaises(ServerAnswer) as caught:
            client.handshake(10)
            if stages > 1:
                client.password_stage("bo", "kode2ord")
            if stages > 2:
                client.trigger_ivr()
            if stages > 3:
                client.perform_rsa("kode2ord", self.bo.phone_code, DATA)
        return caught.exception

    def test_every_verdict_at_every_endpoint(self):
        cases = [("abandon.auth2=AUTH005", 1, False), ("retry.auth2stage3=11", 2, True),
                 ("abandon.auth2stage3=X,12,14:05", 2, True), ("abandon.TriggerIvr=SRV003", 3, True),
                 ("retry.auth2stage5=", 4, True), ("abandon.auth2stage5=X,22,https://example.test/new", 4, True)]
        for knob, stages, sealed in cases:
            for clear in (False, True):
                with self.subTest(knob=knob, clear=clear):
                    answer = self.answer_of([knob] + (["clear=1"] if clear else []), stages)
                    self.assertEqual(answer.sealed, sealed and not clear)
                    self.assertIn(answer.message.type, (ABANDON, RETRY))

    def test_expected_client_outcomes(self):
        for knob, outcome in [
            ("abandon.auth2=AUTH005", (answers.LOCALIZED, "Password is permanently locked")),
            ("abandon.auth2=auth005", (answers.LOCALIZED, "Server failed with MESSAGE_TYPE_ABANDON response: "
                                                          "auth005 (no info screen code).")),
            ("abandon.auth2=X,12,14:05", (answers.LOCALIZED, "Password locked temporarily until 14:05")),
            ("abandon.auth2=X,12", (answers.LOCALIZED, "Password locked temporarily for 8 hours.")),
            ("abandon.auth2=X,22,https://example.test/", (answers.TOO_OLD, "Software too old")),
            ("abandon.auth2=X,13", (answers.PROTOCOL, None)),
            ("retry.auth2=", (answers.PROTOCOL, "Message type MESSAGE_TYPE_RETRY with no info screen code received.")),
            ("retry.auth2=10", (answers.LOCALIZED, "Unhandled info-screen code for message type "
                                                   "MESSAGE_TYPE_RETRY: 10.")),
        ]:
            with self.subTest(knob=knob):
                self.assertEqual(answers.expected_outcome(self.answer_of([knob], 1).message), outcome)

    def test_limited_verdict_fires_once_per_session(self):
        client = self.client("retry.auth2stage3=11*1")
        client.handshake(10)
        with self.assertRaises(ServerAnswer):
            client.password_stage("anna", "hemmelig1")
        client.password_stage("anna", "hemmelig1")

    def test_ivr_statuses(self):
        for status, expected in [("2", 2), ("-1", 0xFFFFFFFF), ("7", 7)]:
            with self.subTest(status=status):
                client = self.client("ivr=" + status)
                client.handshake(10)
                client.password_stage("bo", "kode2ord")
                self.assertEqual(client.trigger_ivr(), expected)


class FaultTest(EngineTest):
    def failure_of(self, fault, download=False):
        client = self.client(fault)
        try:
            client.handshake(6 if download else 10)
            if download:
                return pki.decode_chains(client.get_certificates("anna", "hemmelig1"))
            client.password_stage("bo", "kode2ord", self.bo.certificates[0].id)
            client.trigger_ivr()
            client.perform_rsa("kode2ord", self.bo.phone_code, DATA)
        except Exception as e:
            return e
        self.fail("no failure for " + fault)

    def test_message_faults_are_noticed_by_the_client(self):
        for fault, kind, text in [
            ("fault.auth2=wrongtype", ValueError, "Expected message type 102, got 104"),
            ("fault.auth2=missing", KeyError, "No such tag: 0xA4"),
            ("fault.auth2=azero", SrpError, "A must not be equal to 0 mod N"),
            ("fault.auth2stage3=wrongtype", ValueError, "Expected message type 104, got 106"),
            ("fault.auth2stage3=missing", KeyError, "No such tag: 0xBA"),
            ("fault.auth2stage3=azero", SrpError, "A must not be equal to 0 mod N"),
            ("fault.auth2stage3=badmac", envelope.EnvelopeError, "Invalid HMAC"),
            ("fault.auth2stage3=wrongseq", envelope.EnvelopeError, "Expected 1 got 2"),
            ("fault.TriggerIvr=wrongtype", ValueError, "Expected message type 113, got 106"),
            ("fault.TriggerIvr=missing", KeyError, "No such tag: 0xA0"),
            ("fault.TriggerIvr=wrongseq", envelope.EnvelopeError, "Expected 3 got 4"),
            ("fault.auth2stage5=missing", KeyError, "No such tag: 0xA3"),
            ("fault.auth2stage5=badmac", envelope.EnvelopeError, "Invalid HMAC"),
            ("fault.auth2stage5=wrongtype", ValueError, "Expected message type 106, got 102"),
            ("fault.auth2=http500", ConnectionError, "http500"),
        ]:
            with self.subTest(fault=fault):
                failure = self.failure_of(fault)
                self.assertIsInstance(failure, kind)
                self.assertIn(text, str(failure))

    def test_wrong_key_is_announced(self):
        client = self.client("fault.auth2stage3=wrongkey")
        client.handshake(10)
        m4 = client.password_stage("anna", "hemmelig1", self.anna.certificates[0].id)
        self.assertNotEqual(m4.value(0xA7), pki.spki_der(self.anna.certificates[0].issued.key))

    def test_download_faults(self):
        self.assertIsInstance(self.failure_of("fault.auth2stage3=missing", download=True), KeyError)
        chains = self.failure_of("fault.auth2stage3=brokenchain", download=True)
        self.assertEqual(len(chains), 2)
        self.assertNotEqual(chains[0][1][0], self.anna.certificates[0].der)


class SessionTest(EngineTest):
    def test_interleaved_sessions_stay_apart(self):
        first, second = self.client(), self.client()
        first.handshake(10)
        second.handshake(6)
        first.password_stage("anna", "hemmelig1")
        second.get_certificates("bo", "kode2ord")
        first.perform_rsa("hemmelig1", "734921", DATA)

    def test_unknown_session_and_bad_handshakes(self):
        client = self.client()
        client.handshake(10)
        client.transport.cookie = "0" * 32
        with self.assertRaises(ServerAnswer) as caught:
            client.password_stage("anna", "hemmelig1")
        self.assertEqual(caught.exception.message.text(0xA0), "SRV006")
        for version, code in [("pkcs11-linux64-1.3.1", "SRV007"), ("", "SRV007")]:
            with self.assertRaises(ServerAnswer) as caught:
                self.client().handshake(10, version)
            self.assertEqual(caught.exception.message.text(0xA0), code)
        settings = dict(self.world.client_settings("https://127.0.0.1/"))
        settings["hParams"] = "AAAA"
        with self.assertRaises(ServerAnswer) as caught:
            Client(settings, transport=EngineTransport(self.engine)).handshake(10)
        self.assertEqual(caught.exception.message.text(0xA0), "SRV002")

    def test_garbage_is_refused_with_an_abandon(self):
        transport = EngineTransport(self.engine)
        reply = transport("https://127.0.0.1/auth2", b"\x65\0\0\0\x30\x05")
        self.assertEqual(reply[:1], bytes([ABANDON]))
        self.assertEqual(transport("https://127.0.0.1/auth2", b"\x65")[:1], bytes([ABANDON]))


if __name__ == "__main__":
    unittest.main()
