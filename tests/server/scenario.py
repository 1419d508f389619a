"""The server's world: its keys and parameters, the test PKI, and the users with their secrets, code cards,
telephone codes and certificates, read from a small JSON scenario (or the built-in default).

Scenario keys (all optional):
    serviceProvider      text sent in the handshake answer
    newVersionUrl        text; when set the handshake answer carries it
    softwareFingerprints list of hex SHA-256 values the server accepts from clients
    knobs                list of knob texts applied to every request (see knobs.py)
    users                list of users:
        alias, kelvoNumber, cpr      the user's ids (any may be missing)
        password, pin                secrets; a PIN is six digits
        pid                          person identifier, bound to the password under sole control
        card: {id, type, codes}      type 1 code card, 2 telephone code; codes [[challenge, code], ...]
        phoneCode                    the code the telephone call reads out (card type 2)
        certificates                 [{"name": common name, "state": 1 or 2}, ...]
        otpAttempts                  wrong codes before the password is revoked (default 3)
        hwFpChallengeType, pcFpSlotMask, pcDna (1024 bytes hex)
        activationFlow, noActiveOtpCard, moreThanOneOtpCardPending, runningLowOnOtp
"""

import base64
import hashlib
import json
import os
import threading

from credentials import (ALIAS, CPR, KELVO, calculate, canonical_alias, canonical_cpr, canonical_kelvo_id,
                         canonical_password, is_pin)
import pki

# A 1025-bit safe prime with generator 2, made once for the tests (a public value).
SRP_MODULUS_HEX = (
    "015181BE3288D6EF9E7B0C30B3B0EFE7F2E92FD30FC5662A4AF7083DA4D08E92871FA17EF5128DAD53CEC6432F7BA99F79"
    "678F0DEA667E9DA4637609154EDBF57067A2A1B3B30F92EBD7ED38667CD8A9F995D6A0A703FB298811B2E7E7A391F80DEC"
    "193666793110E052F3C6FA88901611638955D66C8588025551485E96D80BE7")

# The software fingerprint accepted when a scenario names none: SHA-256 of "Kelvo test client".
TEST_SOFTWARE_FINGERPRINT = hashlib.sha256(b"Kelvo test client").hexdigest()

DEFAULT_SCENARIO = {
    "serviceProvider": "Kelvo Test Service",
    "softwareFingerprints": [TEST_SOFTWARE_FINGERPRINT],
    "users": [
        {
            "alias": "anna", "kelvoNumber": "987654321", "cpr": "0102031234",
            "password": "Hemmelig1", "pin": "135790",
            "pid": "PID:9208-2002-2-123456789012",
            "card": {"id": "123-456-789", "type": 1,
                     "codes": [["0042", "734921"], ["0043", "118234"], ["0044", "905117"], ["0045", "361502"]]},
            "phoneCode": "424242",
            "certificates": [{"name": "Anna Testesen", "state": 1}, {"name": "Anna Testesen (2)", "state": 2}],
        },
        {
            "alias": "bo", "kelvoNumber": "123456789", "cpr": "0202021234",
            "password": "Kode2Ord", "pid": "PID:9208-2002-2-210987654321",
            "card": {"id": "987-654-321", "type": 2, "codes": [["0001", "000111"]]},
            "phoneCode": "808080",
            "certificates": [{"name": "Bo Testesen", "state": 1}],
        },
        {
            # A password beyond ASCII: the one-time-code stage takes it as its UTF-8 bytes read as Latin-1.
            "alias": "cecilie", "kelvoNumber": "555444333", "password": "Kodeæ7x",
            "pid": "PID:9208-2002-2-555444333000",
            "card": {"id": "555-444-333", "type": 1, "codes": [["0007", "700700"], ["0008", "800800"]]},
            "certificates": [{"name": "Cecilie Testesen", "state": 1}],
        },
    ],
}


class UserCertificate:
    def __init__(self, issued, state):
        self.issued, self.state = issued, state
        self.der = issued.der
        self.id = hashlib.sha256(self.der).digest()   # what the client names it by


class User:
    def __init__(self, spec, intermediate):
        self.spec = spec
        self.alias = spec.get("alias")
        self.kelvo_number = spec.get("kelvoNumber")
        self.cpr = spec.get("cpr")
        self.password = spec.get("password")
        self.pin = spec.get("pin")
        self.pid = spec.get("pid", "")
        self.card = spec.get("card", {"id": "0", "type": 1, "codes": []})
        self.phone_code = spec.get("phoneCode", "")
        self.certificates = [
            UserCertificate(pki.issue(pki.name(c["name"], "Kelvo Test Users"), pki.new_key(), intermediate,
                                      policies=[pki.OCES_PERSON_POLICY]), c.get("state", 1))
            for c in spec.get("certificates", [])]
        dna = spec.get("pcDna")
        self.pc_dna = bytes.fromhex(dna) if dna else None

    def setting(self, name, default=None):
        return self.spec.get(name, default)

    def credential_candidates(self, canonical_id, credential_type):
        """Credential hashes this user would have sent under the canonical id, one per kind that fits."""
        secret = self.pin if credential_type == 2 else self.password
        if secret is None or (credential_type == 2) != is_pin(secret):
            return []
        hashed_secret = secret if credential_type == 2 else canonical_password(secret)
        kinds = []
        if self.kelvo_number and canonical_kelvo_id(self.kelvo_number) == canonical_id:
            kinds.append(KELVO)
        if self.cpr and canonical_cpr(self.cpr) == canonical_id:
            kinds.append(CPR)
        if self.alias and canonical_alias(self.alias) == canonical_id:
            kinds.append(ALIAS)
        return [(calculate(kind, canonical_id, hashed_secret), secret) for kind in kinds]


class World:
    """Everything the server knows, made at start."""

    def __init__(self, scenario=None):
        scenario = dict(DEFAULT_SCENARIO if scenario is None else scenario)
        self.scenario = scenario
        self.service_provider = scenario.get("serviceProvider", "Kelvo Test Service")
        self.new_version_url = scenario.get("newVersionUrl")
        self.software_fingerprints = [bytes.fromhex(h) for h in scenario.get("softwareFingerprints",
                                                                                 [TEST_SOFTWARE_FINGERPRINT])]
        self.fingerprint_file = None   # more accepted fingerprints, one hex value a line, read at every use
        self.knobs = list(scenario.get("knobs", []))
        self.srp_modulus = bytes.fromhex(scenario.get("srpModulus", SRP_MODULUS_HEX))

        self.root = pki.issue(pki.name("Kelvo Test Root CA"), pki.new_key(), ca=True, days=(-1, 3650))
        self.intermediate = pki.issue(pki.name("Kelvo Test Intermediate CA"), pki.new_key(), self.root, ca=True)
        self.untrusted_root = pki.issue(pki.name("Kelvo Untrusted Root CA"), pki.new_key(), ca=True)
        self.outer_key = pki.new_key()
        self.inner_key = pki.new_key()
        self.param_cert = pki.issue(pki.name("Kelvo Test Signing Entity"), pki.new_key(), self.intermediate)
        self.h_params = hashlib.sha256(b"hParams").digest()
        self.sig_params = b"".join(hashlib.sha256(b"sigParams%d" % i).digest() for i in range(4))
        self.users = [User(u, self.intermediate) for u in scenario.get("users", [])]

        self._lock = threading.Lock()
        self._pc_dna = {}   # user alias or pid -> table learnt from an enrolment

    def client_settings(self, url):
        """The client's INI settings for this server: keys as the client's configuration names them."""
        def b64(data):
            return base64.b64encode(data).decode("ascii")
        return {
            "ServerUrl": url,
            "ServerOuterPublicKey": pki.spki_der(self.outer_key).hex(),
            "ServerInnerPublicKey": pki.spki_der(self.inner_key).hex(),
            "SrpModulus": self.srp_modulus.hex().upper(),
            "hParams": b64(self.h_params),
            "sigParams": b64(self.sig_params),
            "paramCert": b64(self.param_cert.der),
            "sslRootCert": b64(self.root.der),
        }

    @classmethod
    def from_file(cls, path):
        with open(path, encoding="utf-8") as f:
            return cls(json.load(f))

    def accepted_fingerprints(self):
        """Each accepted fingerprint once, in the order first given: stage 3 tries one SRP step per value."""
        accepted = list(self.software_fingerprints)
        if self.fingerprint_file and os.path.exists(self.fingerprint_file):
            with open(self.fingerprint_file, encoding="ascii") as f:
                accepted += [bytes.fromhex(line.strip()) for line in f if line.strip()]
        return list(dict.fromkeys(accepted))

    def find_user(self, canonical_id, credential_type):
        """[(user, credential hash, secret)] for every user and id kind that fits."""
        return [(user, hash_, secret) for user in self.users
                for hash_, secret in user.credential_candidates(canonical_id, credential_type)]

    def remember_pc_dna(self, user, table):
        with self._lock:
            self._pc_dna[user.pid] = table

    def pc_dna(self, user):
        with self._lock:
            return self._pc_dna.get(user.pid, user.pc_dna)

    def chains_for(self, user, order=(0, 1, 2), broken=False, sizes=None):
        """The download answer; sizes, when given, keeps that many chains with that many certificates each."""
        chains = []
        for certificate in user.certificates:
            user_der = certificate.der
            if broken:   # the signature no longer verifies under the intermediate's key
                user_der = user_der[:-1] + bytes([user_der[-1] ^ 0x01])
            chain = [user_der, self.intermediate.der, self.root.der]
            chains.append((certificate.state, [chain[i] for i in order]))
        if sizes is not None:
            chains = [(state, certificates[:n]) for (state, certificates), n in zip(chains, sizes)]
        return pki.encode_chains(chains)
