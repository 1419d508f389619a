"""The server's side of the long-term protocol, independent of HTTP: request bytes in, reply out.

Stages: auth2 (M1 -> M2, in clear), auth2stage3 (M3 -> M4 or, for a download, M6 with the chains),
auth2stage5 (M5 -> M6 with the raw RSA result, or a new M4 after a wrong code), TriggerIvr (0x70 -> 0x71).
Every envelope of a session is sealed under the stage-3 key; sequence numbers count each envelope the
client sends and each reply slot, in clear or not, from 0 after the handshake.
"""

import hashlib
import hmac
import logging
import os
import struct
import threading

import answers
import credentials
import envelope
import pcfingerprint
import pki
from codec import (IVR_STATUS, M1, M2, M3, M4, M5, M6, TRIGGER_IVR, DerError, Message, parse,
                   read_elements, unsigned_integer_bytes)
from knobs import Counter, Knobs, KnobError
from srp import Srp, SrpError, session_key

log = logging.getLogger("kelvo-test-server")

REQUEST_TYPE_GET_CERTIFICATES, REQUEST_TYPE_PERFORM_RSA = 6, 10
TRANSPORT_FAULTS = ("http500", "empty", "close", "stall")
WRONG_TYPE = {M2: M4, M4: M6, M6: M2, IVR_STATUS: M6}
REQUIRED = {M2: 0xA4, M4: 0xBA, IVR_STATUS: 0xA0}
COOKIE = "KelvoSession"


class Reply:
    """A body to send, or a transport fault to play (http500, empty, close, stall)."""

    def __init__(self, body=b"", fault=None, session=None, status=200, stall_seconds=0.0):
        self.body, self.fault, self.session, self.status, self.stall_seconds = body, fault, session, status, stall_seconds


class Verdict(Exception):
    """Ends request handling with a verdict message."""

    def __init__(self, message, sealed=True):
        super().__init__(repr(message))
        self.message, self.sealed = message, sealed


def refuse(reason, code="SRV002", sealed=False):
    log.info("refused: %s", reason)
    return Verdict(answers.abandon(code), sealed)


class Session:
    def __init__(self, session_id, request_type):
        self.id = session_id
        self.request_type = request_type
        self.lock = threading.Lock()
        self.counter = Counter()
        self.seq = 0
        self.a = self.a_pub = self.salt = None
        self.user = self.secret = self.stage3_key = self.identifiers = self.certificate = None
        self.a2 = self.a2_pub = self.s2 = None
        self.challenge_index = 0
        self.wrong_codes = 0
        self.challenge = self.code = None
        self.hw_type = 0
        self.fp_mask = 0
        self.fp_salt = self.enrolment_iv = b""
        self.card_type = 1
        self.phone_called = False
        self.done = False

    def next_seq(self):
        n = self.seq
        self.seq += 1
        return n


def rsa_raw(key, value):
    numbers = key.private_numbers()
    n = numbers.public_numbers.n
    if value >= n:
        raise ValueError("value not below the modulus")
    return pow(value, numbers.d, n), n


def decrypt_client_random(key, encrypted):
    """Data of the 256-byte type-2 block that the client raised to the server key's exponent."""
    block = rsa_raw(key, int.from_bytes(encrypted, "big"))[0].to_bytes(256, "big")
    if block[0] != 0 or block[1] != 2 or 0 not in block[2:]:
        raise ValueError("bad encryption block")
    return block[block.index(0, 2) + 1:]


class Engine:
    def __init__(self, world):
        self.world = world
        self.srp = Srp.protocol(world.srp_modulus)
        self.sessions = {}
        self.lock = threading.Lock()
        self.handshake_counter = Counter()

    # --- entry -----------------------------------------------------------------------------------
    def handle(self, path, body, session_id=None):
        try:
            endpoint, knobs = Knobs.from_path(path, self.world.knobs)
        except KnobError as e:
            log.info("bad path %s: %s", path, e)
            return Reply(b"bad path\n", status=404)
        if endpoint == "auth2":
            session = Session(os.urandom(16).hex(), None)
            counter, counter_key = self.handshake_counter, knobs.key
        else:
            with self.lock:
                session = self.sessions.get(session_id)
            if session is None:
                return Reply(answers.abandon("SRV006").encode())
            counter, counter_key = session.counter, ""
        with session.lock:
            fault = None
            if endpoint in knobs.faults:
                kind, times = knobs.faults[endpoint]
                if counter.fire(("fault", endpoint, counter_key), times):
                    fault = kind
            if fault in TRANSPORT_FAULTS:
                log.info("%s: playing %s", endpoint, fault)
                if fault == "close" and endpoint != "auth2":
                    session.next_seq()   # the request was read, so its envelope's number is spent
                return Reply(fault=fault, stall_seconds=knobs.stall_seconds)
            reply = self._answer(endpoint, knobs, session, body, fault, counter, counter_key)
        if endpoint == "auth2" and session.a is not None:
            with self.lock:
                self.sessions[session.id] = session
            reply.session = session.id
        return reply

    def _answer(self, endpoint, knobs, session, body, fault, counter, counter_key):
        stage = {"auth2": self._handshake, "auth2stage3": self._stage3, "auth2stage5": self._stage5,
                 "TriggerIvr": self._trigger_ivr}[endpoint]
        reply_seq = None
        try:
            message, reply_seq = stage(session, knobs, body, fault)
            sealed = reply_seq is not None
        except Verdict as v:
            message, sealed = v.message, v.sealed and session.stage3_key is not None
        except (DerError, KeyError, ValueError, SrpError) as e:
            message, sealed = refuse("%s: %s" % (endpoint, e)).message, False
        except Exception:   # a fault of this server: still answer, and say so in the log
            log.exception("%s failed", endpoint)
            message, sealed = answers.abandon("SRV004"), False
        if endpoint in knobs.verdicts:
            verdict, times = knobs.verdicts[endpoint]
            if counter.fire(("verdict", endpoint, counter_key), times):
                message = answers.abandon(*verdict[1:]) if verdict[0] == "abandon" else answers.retry(verdict[1])
                sealed = session.stage3_key is not None and endpoint != "auth2" and not knobs.clear
        if fault == "wrongtype" and message.type in WRONG_TYPE:
            message = Message(WRONG_TYPE[message.type], message.elements)
        if fault == "missing" and message.type in (M2, M4, M6, IVR_STATUS):
            message = message.without(REQUIRED.get(message.type, 0xA5 if session.request_type == 6 else 0xA3))
        if not sealed:
            return Reply(message.encode())
        if reply_seq is None:
            reply_seq = session.seq - 1
        seq = reply_seq + 1 if fault == "wrongseq" else reply_seq
        sealed_body = envelope.seal(message.type, seq, message.sequence(), os.urandom(16), session.stage3_key)
        if fault == "badmac":
            sealed_body = sealed_body[:-1] + bytes([sealed_body[-1] ^ 0x01])
        return Reply(sealed_body)

    # --- stages ----------------------------------------------------------------------------------
    def _public_value(self, value, fault):
        return unsigned_integer_bytes(self.srp.n if fault == "azero" else value)

    def _handshake(self, session, knobs, body, fault):
        m1 = parse(body)
        if m1.type != M1:
            raise refuse("expected M1, got 0x%02X" % m1.type)
        w = self.world
        if (m1.value(0xA2) != w.h_params or m1.value(0xA3) != w.sig_params or m1.value(0xA8) != w.param_cert.der
                or m1.uint(0xA5) != 10 or m1.uint(0xA9) != 2):
            raise refuse("handshake parameters differ from the configured ones")
        version = m1.text(0xA6)
        request_type = m1.uint(0xA7)
        if request_type not in (REQUEST_TYPE_GET_CERTIFICATES, REQUEST_TYPE_PERFORM_RSA):
            raise refuse("unknown request type %d" % request_type)
        if "-linux32-" not in version:
            raise refuse("version text %r" % version, "SRV007")
        session.request_type = request_type
        session.a, session.a_pub = self.srp.step1()
        session.salt = os.urandom(16)
        m2 = (Message(M2).add_octets(0xA0, self._public_value(session.a_pub, fault))
              .add_octets(0xA1, session.salt).add_text(0xA4, w.service_provider))
        new_version_url = knobs.new_version_url if knobs.new_version_url is not None else w.new_version_url
        if new_version_url:
            m2.add_text(0xA7, new_version_url)
        log.info("handshake %s from %s, request type %d", session.id[:8], version, request_type)
        return m2, None

    def _stage3(self, session, knobs, body, fault):
        inner_seq, reply_seq = session.next_seq(), session.next_seq()
        m3 = parse(body)
        if m3.type != M3:
            raise refuse("expected M3, got 0x%02X" % m3.type)
        user_id = m3.text(0xA0)
        b_pub = int.from_bytes(m3.value(0xA1), "big")
        mac = m3.value(0xA2)
        client_random = decrypt_client_random(self.world.outer_key, m3.value(0xA4))
        credential_type = m3.uint(0xA6)
        m3.text(0xAC)   # the fingerprint library's identifier is required
        found = None
        for user, credential_hash, secret in self.world.find_user(user_id, credential_type):
            for fingerprint in self.world.accepted_fingerprints():
                data = session.salt + client_random + credential_hash + fingerprint
                key = session_key(self.srp, self.srp.step3(session.a, session.a_pub, b_pub, data))
                if hmac.compare_digest(hmac.new(key, user_id.encode("utf-8"), hashlib.sha256).digest(), mac):
                    found = (user, secret, key)
        if found is None:
            log.info("stage 3: no user, password and software fingerprint fit %r", user_id)
            raise Verdict(answers.retry(0), sealed=False)
        session.user, session.secret, session.stage3_key = found
        try:
            inner_type, payload = envelope.open_envelope(m3.value(0xAA), inner_seq, session.stage3_key)
        except envelope.EnvelopeError as e:
            raise refuse("inner envelope of M3: %s" % e)
        inner = Message(inner_type, read_elements(payload))
        identifiers = inner.value(0xA7)
        if inner_type != M3 or len(identifiers) != pcfingerprint.TABLE_SIZE:
            raise refuse("inner message of M3")
        session.identifiers = identifiers
        if session.request_type == REQUEST_TYPE_GET_CERTIFICATES:
            chains = self.world.chains_for(session.user, knobs.order, broken=fault == "brokenchain",
                                           sizes=knobs.chain_sizes)
            session.done = True
            return Message(M6).add_octets(0xA5, chains), reply_seq
        certificates = session.user.certificates
        if not certificates:
            raise Verdict(answers.abandon("OCES006"))
        cert_hash = m3.get(0xB0)
        session.certificate = certificates[0]
        if cert_hash:
            matching = [c for c in certificates if c.id == cert_hash]
            if not matching:
                raise Verdict(answers.abandon("X", 28))
            session.certificate = matching[0]
        return self._challenge(session, knobs, fault), reply_seq

    def _settings(self, session, knobs):
        settings = dict(session.user.spec)
        settings.update(knobs.settings)
        return settings

    def _challenge(self, session, knobs, fault):
        """A fresh M4: the next code-card challenge and a new stage-5 SRP value."""
        user = session.user
        settings = self._settings(session, knobs)
        codes = user.card.get("codes", [])
        session.card_type = int(settings.get("otpCardType", user.card.get("type", 1)))
        if session.card_type == 2:   # the telephone reads out the code; the challenge only names it
            session.challenge, session.code = (codes[0][0] if codes else "0000"), user.phone_code
        elif session.challenge_index < len(codes):
            session.challenge, session.code = codes[session.challenge_index]
        else:
            raise Verdict(answers.abandon("AUTH006"))
        session.a2, session.a2_pub = self.srp.step1()
        session.s2 = os.urandom(16)
        session.hw_type = int(settings.get("hwFpChallengeType", 0))
        session.fp_mask = int(settings.get("pcFpSlotMask", 0xFFFFFFFF)) & 0xFFFFFFFF
        session.fp_salt = os.urandom(16)
        session.enrolment_iv = os.urandom(16)
        key = session.certificate.issued.key
        if fault == "wrongkey":
            key = self.world.outer_key
        m4 = Message(M4)
        if settings.get("moreThanOneOtpCardPending") is not None:
            m4.add_bool(0xB4, settings["moreThanOneOtpCardPending"])
        (m4.add_octets(0xA0, self._public_value(session.a2_pub, fault)).add_octets(0xA1, session.s2)
           .add_text(0xA3, session.challenge).add_text(0xA4, user.card.get("id", ""))
           .add_int(0xA5, len(codes) - session.challenge_index).add_text(0xA6, user.pid)
           .add_octets(0xA7, pki.spki_der(key)))
        if session.hw_type:
            mask = struct.pack("<I", session.fp_mask)[:2 if fault == "shortmask" else 4]
            (m4.add_int(0xA9, session.hw_type).add_octets(0xAA, mask)
               .add_octets(0xAB, session.fp_salt))
        if user.cpr:
            m4.add_text(0xAD, user.cpr)
        if user.kelvo_number and user.kelvo_number.isdigit():
            m4.add_int(0xAE, int(user.kelvo_number))
        if settings.get("activationFlow") is not None:
            m4.add_int(0xB2, int(settings["activationFlow"]))
        if settings.get("noActiveOtpCard") is not None:
            m4.add_bool(0xB3, settings["noActiveOtpCard"])
        m4.add_int(0xBA, session.card_type)
        if session.hw_type in (2, 3):
            m4.add_octets(0xBB, session.enrolment_iv)
        return m4

    def _open_request(self, session, body, expected_type):
        if session.stage3_key is None or session.done:
            raise Verdict(answers.abandon("SRV006"), sealed=False)
        in_seq, reply_seq = session.next_seq(), session.next_seq()
        try:
            type_, payload = envelope.open_envelope(body, in_seq, session.stage3_key)
        except envelope.EnvelopeError as e:
            raise refuse("envelope: %s" % e)
        if type_ != expected_type:
            raise refuse("expected type 0x%02X, got 0x%02X" % (expected_type, type_))
        return Message(type_, read_elements(payload)), reply_seq

    def _stage5(self, session, knobs, body, fault):
        m5, reply_seq = self._open_request(session, body, M5)
        if session.a2 is None:
            raise refuse("no challenge issued in this session")
        user = session.user
        client_random = decrypt_client_random(self.world.inner_key, m5.value(0xA7))
        blinded, mac, sole = m5.value(0xA8), m5.value(0xA9), m5.value(0xAA)
        enrolment, auth_new = m5.get(0xAC), m5.get(0xAF)
        table = None
        if enrolment is not None:
            table = pcfingerprint.open_enrolment(enrolment, session.enrolment_iv)
            if pcfingerprint.identifiers(table) != session.identifiers:
                raise refuse("enrolled table does not match the identifiers of stage 3")
            self.world.remember_pc_dna(user, table)
        elif session.hw_type in (2, 3):
            raise refuse("enrolment missing")
        authenticator = b""
        if session.hw_type in (1, 2):
            table = table or self.world.pc_dna(user)
            if table is None:
                raise refuse("no PC fingerprint known for the user", "SRV004", sealed=True)
            authenticator = pcfingerprint.authenticator(table, session.fp_mask, session.fp_salt)
        code = session.code
        data = (session.s2 + client_random + session.stage3_key + session.challenge.encode("utf-8")
                + code.encode("utf-8") + authenticator)
        b2 = int.from_bytes(m5.value(0xA1), "big")
        stage5_key = session_key(self.srp, self.srp.step3(session.a2, session.a2_pub, b2, data))
        if not hmac.compare_digest(hmac.new(stage5_key, blinded, hashlib.sha256).digest(), mac):
            log.info("stage 5: wrong one-time code for challenge %s", session.challenge)
            session.challenge_index += 1
            session.wrong_codes += 1
            if session.wrong_codes >= int(self._settings(session, knobs).get("otpAttempts", 3)):
                return answers.abandon("X", 16), reply_seq
            if knobs.wrong_otp_retry:
                return answers.retry(0), reply_seq
            return self._challenge(session, knobs, fault), reply_seq
        sole_type, sole_data = envelope.open_sole_control(sole, stage5_key)
        if sole_type != envelope.SOLE_CONTROL_TYPE:
            raise refuse("sole-control type %d" % sole_type, sealed=True)
        if auth_new is not None:
            expected = hmac.new(stage5_key, b"ReencryptLongTermKey" + sole, hashlib.sha256).digest()
            if not hmac.compare_digest(expected, auth_new) or not credentials.is_password_change(sole_data):
                raise refuse("activation authenticator or password-change blob", sealed=True)
            session.done = True
            return Message(M6), reply_seq
        if sole_data != credentials.sole_control(user.pid, credentials.code_stage_password(session.secret)).hash:
            raise refuse("sole-control credential", sealed=True)
        result, n = rsa_raw(session.certificate.issued.key, int.from_bytes(blinded, "big"))
        m6 = Message(M6).add_octets(0xA3, result.to_bytes((n.bit_length() + 7) // 8, "big"))
        low = self._settings(session, knobs).get("runningLowOnOtp")
        if low is not None:
            m6.add_bool(0xA8, low)
        session.done = True
        return m6, reply_seq

    def _trigger_ivr(self, session, knobs, body, fault):
        _, reply_seq = self._open_request(session, body, TRIGGER_IVR)
        if knobs.ivr_status == 1:
            session.phone_called = True
        return Message(IVR_STATUS).add_int(0xA0, knobs.ivr_status), reply_seq
