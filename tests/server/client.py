"""A small client of the long-term protocol, for the server's self-test only: it plays the client's side
of every stage so the server is proven end to end over HTTPS.
"""

import base64
import configparser
import hashlib
import hmac
import http.cookiejar
import os
import ssl
import struct
import urllib.parse
import urllib.request

from cryptography.hazmat.primitives.serialization import load_der_public_key

import credentials
import envelope
import pcfingerprint
from codec import (ABANDON, ENCRYPTED, IVR_STATUS, M1, M2, M3, M4, M5, M6, RETRY, TRIGGER_IVR, Message, message_type,
                   parse, plain_bytes, read_elements)
from scenario import TEST_SOFTWARE_FINGERPRINT
from srp import Srp, session_key

VERSION = "pkcs11-linux32-1.3.1"


class ServerAnswer(Exception):
    """The server answered with a verdict (ABANDON or RETRY)."""

    def __init__(self, message, sealed):
        super().__init__(repr(message))
        self.message, self.sealed = message, sealed


class WrongCode(Exception):
    pass


def read_ini(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return dict(parser["General"])


def encrypt_with_server_key(spki, data):
    """The 256-byte type-2 block raised to the key's exponent; minimal bytes."""
    numbers = load_der_public_key(spki).public_numbers()
    filler = bytes(b % 255 + 1 for b in os.urandom(253 - len(data)))
    block = b"\x00\x02" + filler + b"\x00" + data
    return plain_bytes(pow(int.from_bytes(block, "big"), numbers.e, numbers.n))


class Blinder:
    def __init__(self, spki, data):
        numbers = load_der_public_key(spki).public_numbers()
        self.n, self.e = numbers.n, numbers.e
        self.size = (self.n.bit_length() + 7) // 8
        self.r = int.from_bytes(os.urandom(self.size + 4), "big") % self.n
        self.blinded = plain_bytes(pow(self.r, self.e, self.n) * int.from_bytes(data, "big") % self.n)

    def unblind(self, s):
        return (pow(self.r, -1, self.n) * int.from_bytes(s, "big") % self.n).to_bytes(self.size, "big")


class EngineTransport:
    """Talks to a protocol engine in-process, keeping the session cookie as a browser would."""

    def __init__(self, engine):
        self.engine, self.cookie = engine, None

    def __call__(self, url, body):
        reply = self.engine.handle(urllib.parse.urlsplit(url).path, body, self.cookie)
        if reply.session:
            self.cookie = reply.session
        if reply.fault or reply.status != 200:
            raise ConnectionError("transport fault %s, status %d" % (reply.fault, reply.status))
        return reply.body


class Client:
    def __init__(self, config, base_url=None, software_fingerprint=None, pc_table=None, timeout=10.0,
                 transport=None):
        """config: the client settings (a dict, or the path of an INI file); transport: a callable
        (url, body) -> reply bytes in place of HTTPS."""
        self.config = read_ini(config) if isinstance(config, str) else config
        self.base_url = base_url or self.config["ServerUrl"]
        self.software_fingerprint = software_fingerprint or bytes.fromhex(TEST_SOFTWARE_FINGERPRINT)
        self.pc_table = pc_table or pcfingerprint.make_table({pcfingerprint.HOST_NAME: b"selftest-host"})
        self.srp = Srp.protocol(bytes.fromhex(self.config["SrpModulus"]))
        self.transport = transport or self._https
        self.https_handlers = []   # more urllib handlers, e.g. a proxy
        self.timeout = timeout
        self.seq = 0
        self.stage3_key = None
        self.m4 = None
        self.sent_sequences = []

    # --- transport -------------------------------------------------------------------------------
    def opener(self):
        """The HTTPS opener: the test root as the only trusted root, TLS 1.2 or later, a cookie jar."""
        if not hasattr(self, "_opener"):
            context = ssl.create_default_context(cadata=base64.b64decode(self.config["sslRootCert"]))
            context.minimum_version = ssl.TLSVersion.TLSv1_2
            self.cookies = http.cookiejar.CookieJar()
            self._opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context),
                                                       urllib.request.HTTPCookieProcessor(self.cookies),
                                                       *self.https_handlers)
        return self._opener

    def _https(self, url, body):
        request = urllib.request.Request(url, data=body, method="POST",
                                         headers={"Content-Type": "application/octet-stream"})
        with self.opener().open(request, timeout=self.timeout) as reply:
            return reply.read()

    def post(self, endpoint, body):
        data = self.transport(self.base_url + endpoint, body)
        if not data:
            raise ConnectionError("Empty reply received from server!")
        return data

    def _next_seq(self):
        n = self.seq
        self.seq += 1
        return n

    def _seal(self, message):
        n = self._next_seq()
        self.sent_sequences.append(n)
        return envelope.seal(message.type, n, message.sequence(), os.urandom(16), self.stage3_key)

    def _expect(self, reply, expected):
        """The reply as a message of the expected type, opening an envelope when expected is encrypted."""
        if expected == ENCRYPTED:
            n = self._next_seq()
            if message_type(reply) != ENCRYPTED:
                self._verdict(parse(reply), False)
                raise ValueError("Expected message type 128, got %d" % message_type(reply))
            type_, payload = envelope.open_envelope(reply, n, self.stage3_key)
            return Message(type_, read_elements(payload))
        message = parse(reply)
        self._verdict(message, False)
        if message.type != expected:
            raise ValueError("Expected message type %d, got %d" % (expected, message.type))
        return message

    @staticmethod
    def _verdict(message, sealed):
        if message.type in (ABANDON, RETRY):
            raise ServerAnswer(message, sealed)

    def _check(self, message, expected):
        self._verdict(message, True)
        if message.type != expected:
            raise ValueError("Expected message type %d, got %d" % (expected, message.type))

    # --- stages ----------------------------------------------------------------------------------
    def handshake(self, request_type=10, version=VERSION):
        c = self.config
        m1 = (Message(M1).add_octets(0xA2, base64.b64decode(c["hParams"]))
              .add_octets(0xA3, base64.b64decode(c["sigParams"])).add_int(0xA5, 10).add_text(0xA6, version)
              .add_int(0xA7, request_type).add_octets(0xA8, base64.b64decode(c["paramCert"])).add_int(0xA9, 2))
        m2 = self._expect(self.post("auth2", m1.encode()), M2)
        self.a_pub, self.salt, self.service_provider = m2.value(0xA0), m2.value(0xA1), m2.text(0xA4)
        self.new_version_url = m2.text(0xA7) if m2.has(0xA7) else ""
        self.seq = 0
        return m2

    def password_stage(self, user_id, password, cert_hash=b"", expected=M4):
        credential = credentials.from_user_input(user_id, password)
        client_random = os.urandom(32)
        encrypted = encrypt_with_server_key(bytes.fromhex(self.config["ServerOuterPublicKey"]), client_random)
        data = self.salt + client_random + credential.hash + self.software_fingerprint
        b_pub, secret = self.srp.step2(int.from_bytes(self.a_pub, "big"), data)
        self.stage3_key = session_key(self.srp, secret)
        inner = Message(M3).add_octets(0xA7, pcfingerprint.identifiers(self.pc_table))
        m3 = (Message(M3).add_text(0xA0, credential.user_id).add_octets(0xA1, self.srp.to_bytes(b_pub))
              .add_octets(0xA2, hmac.new(self.stage3_key, credential.user_id.encode("utf-8"), hashlib.sha256).digest())
              .add_octets(0xA4, encrypted).add_int(0xA6, credential.type).add_octets(0xAA, self._seal(inner))
              .add_text(0xAC, pcfingerprint.LIBRARY_VERSION))
        if cert_hash:
            m3.add_octets(0xB0, cert_hash)
        message = self._expect(self.post("auth2stage3", m3.encode()), ENCRYPTED)
        self._check(message, expected)
        if expected == M4:
            message.uint(0xBA)   # required in every M4
            self.m4 = message
        return message

    def get_certificates(self, user_id, password):
        return self.password_stage(user_id, password, expected=M6).value(0xA5)

    def _code_stage(self, code, with_authenticator):
        """(encrypted client random, B2 bytes, stage-5 key, enrolment) of the second SRP exchange."""
        m4 = self.m4
        challenge_type = m4.uint(0xA9) if m4.has(0xA9) else 0
        client_random = os.urandom(32)
        encrypted = encrypt_with_server_key(bytes.fromhex(self.config["ServerInnerPublicKey"]), client_random)
        authenticator = b""
        if with_authenticator and challenge_type in (1, 2):
            mask = struct.unpack("<I", m4.value(0xAA)[:4])[0]
            authenticator = pcfingerprint.authenticator(self.pc_table, mask, m4.value(0xAB))
        enrolment = pcfingerprint.enroll(self.pc_table, m4.value(0xBB)) if challenge_type in (2, 3) else b""
        data5 = (m4.value(0xA1) + client_random + self.stage3_key + m4.text(0xA3).encode("utf-8")
                 + code.encode("utf-8") + authenticator)
        b_pub, secret = self.srp.step2(int.from_bytes(m4.value(0xA0), "big"), data5)
        return encrypted, self.srp.to_bytes(b_pub), session_key(self.srp, secret), enrolment

    def _send_m5(self, b_pub, encrypted, blinded, stage5_key, sole, enrolment, auth_new=b""):
        m5 = (Message(M5).add_octets(0xA1, b_pub).add_octets(0xA7, encrypted).add_octets(0xA8, blinded)
              .add_octets(0xA9, hmac.new(stage5_key, blinded, hashlib.sha256).digest()).add_octets(0xAA, sole))
        if enrolment:
            m5.add_octets(0xAC, enrolment)
        if auth_new:
            m5.add_octets(0xAF, auth_new)
        return self._expect(self.post("auth2stage5", self._seal(m5)), ENCRYPTED)

    def perform_rsa(self, password, code, data, user_key=None):
        encrypted, b_pub, stage5_key, enrolment = self._code_stage(code, True)
        blinder = Blinder(user_key or self.m4.value(0xA7), data)
        sole = envelope.seal_sole_control(envelope.SOLE_CONTROL_TYPE,
                                          credentials.sole_control(self.m4.text(0xA6), password).hash,
                                          os.urandom(16), stage5_key)
        message = self._send_m5(b_pub, encrypted, blinder.blinded, stage5_key, sole, enrolment)
        if message.type == M4:
            self.m4 = message
            raise WrongCode(message.text(0xA3))
        self._check(message, M6)
        self.running_low = message.has(0xA8)
        self.new_card_ordered = message.boolean(0xA8) if message.has(0xA8) else False
        return blinder.unblind(message.value(0xA3))

    def activate_user(self, alias, password, code):
        m4 = self.m4
        if not m4.has(0xA9) or m4.uint(0xA9) != 3:
            raise ValueError("Cannot activate user if pcFingerprint is known")
        encrypted, b_pub, stage5_key, enrolment = self._code_stage(code, False)
        blob = credentials.for_password_change(m4.text(0xAD), str(m4.uint(0xAE)), m4.text(0xA6), alias, password,
                                               password)
        sole = envelope.seal_sole_control(envelope.SOLE_CONTROL_TYPE, blob, os.urandom(16), stage5_key)
        auth_new = hmac.new(stage5_key, b"ReencryptLongTermKey" + sole, hashlib.sha256).digest()
        self._check(self._send_m5(b_pub, encrypted, b"\x00", stage5_key, sole, enrolment, auth_new), M6)

    def trigger_ivr(self):
        message = self._expect(self.post("TriggerIvr", self._seal(Message(TRIGGER_IVR))), ENCRYPTED)
        self._check(message, IVR_STATUS)
        return message.uint(0xA0)
