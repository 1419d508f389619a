"""Keys and certificates made at start: a test root and intermediate issuing user certificates with the
OCES person policy, the TLS server certificates (good and the bad kinds the transport tests need), and
the certificate-chains structure of the download answer.

Chains structure (DER):
    SEQUENCE {                                  -- chains
      SEQUENCE {                                -- one chain
        [1] { INTEGER state }                   -- 1 or 2
        [2] { OCTET STRING { SEQUENCE { OCTET STRING { Certificate } ... } } }
      } ...
    }
"""

import datetime
import ipaddress

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.x509.oid import NameOID

from codec import INTEGER, OCTET_STRING, SEQUENCE, Reader, tlv

OCES_PERSON_POLICY = "1.2.208.169.1.1.1.1"
SERVER_HOST = "127.0.0.1"
KEY_BITS = 2048


def new_key(bits=KEY_BITS):
    return rsa.generate_private_key(public_exponent=65537, key_size=bits)


def name(common_name, organisation="Kelvo Test"):
    return x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "DK"),
                      x509.NameAttribute(NameOID.ORGANIZATION_NAME, organisation),
                      x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def now():
    return datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)


def der(certificate):
    return certificate.public_bytes(serialization.Encoding.DER)


def spki_der(key):
    return key.public_key().public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)


def x509_pem(certificate):
    return certificate.public_bytes(serialization.Encoding.PEM)


def private_pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption())


class Issued:
    """A certificate with its private key."""

    def __init__(self, certificate, key):
        self.certificate, self.key = certificate, key

    @property
    def der(self):
        return der(self.certificate)


def issue(subject, key, issuer=None, ca=False, policies=(), days=(-1, 730), extra=()):
    """A certificate for key under issuer (self-signed when issuer is None)."""
    issuer_name = subject if issuer is None else issuer.certificate.subject
    signer = key if issuer is None else issuer.key
    builder = (x509.CertificateBuilder()
               .subject_name(subject).issuer_name(issuer_name)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now() + datetime.timedelta(days=days[0]))
               .not_valid_after(now() + datetime.timedelta(days=days[1]))
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if ca:
        builder = builder.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), True)
    else:
        builder = builder.add_extension(x509.KeyUsage(True, True, True, False, False, False, False, False, False), True)
    if policies:
        builder = builder.add_extension(
            x509.CertificatePolicies([x509.PolicyInformation(x509.ObjectIdentifier(p), None) for p in policies]), False)
    for extension in extra:
        builder = builder.add_extension(extension, False)
    return Issued(builder.sign(signer, hashes.SHA256()), key)


def as_version1(issued, issuer):
    """The same certificate re-encoded as version 1 (no version field, no extensions), re-signed."""
    tbs = Reader(issued.certificate.tbs_certificate_bytes).expect_sub_reader(SEQUENCE)
    kept = []
    while not tbs.at_end():
        start = tbs.pos
        tag = tbs.read_tag()
        tbs.read_value()
        if tag not in (0xA0, 0xA3):
            kept.append(tbs.data[start:tbs.pos])
    new_tbs = tlv(SEQUENCE, b"".join(kept))
    signature = issuer.key.sign(new_tbs, padding.PKCS1v15(), hashes.SHA256())
    algorithm = kept[1]   # the TBS signature AlgorithmIdentifier, repeated outside
    body = new_tbs + algorithm + tlv(0x03, b"\x00" + signature)
    return Issued(x509.load_der_x509_certificate(tlv(SEQUENCE, body)), issued.key)


def tls_server_certificates(root, untrusted_root):
    """Server certificates by kind: good, expired, wrongname, v1, untrusted."""
    key = new_key()
    host_names = [x509.IPAddress(ipaddress.ip_address(SERVER_HOST)), x509.DNSName("localhost")]
    good_san = [x509.SubjectAlternativeName(host_names)]
    good = issue(name(SERVER_HOST), key, root, extra=good_san)
    return {
        "good": good,
        "expired": issue(name(SERVER_HOST), key, root, days=(-30, -1), extra=good_san),
        "wrongname": issue(name("wrong.example"), key, root,
                           extra=[x509.SubjectAlternativeName([x509.DNSName("wrong.example")])]),
        "v1": as_version1(good, root),
        "untrusted": issue(name(SERVER_HOST), key, untrusted_root, extra=good_san),
    }


# --- chains ------------------------------------------------------------------------------------

def encode_chains(chains):
    """chains: list of (state, [certificate DER, ...])."""
    encoded = []
    for state, certificates in chains:
        listing = tlv(SEQUENCE, b"".join(tlv(OCTET_STRING, c) for c in certificates))
        encoded.append(tlv(SEQUENCE, tlv(0xA1, tlv(INTEGER, bytes([state])))
                           + tlv(0xA2, tlv(OCTET_STRING, listing))))
    return tlv(SEQUENCE, b"".join(encoded))


def decode_chains(data):
    """The inverse of encode_chains, strict about every level."""
    outer = Reader(data)
    chains_reader = outer.expect_sub_reader(SEQUENCE)
    chains = []
    while not chains_reader.at_end():
        chain = chains_reader.expect_sub_reader(SEQUENCE)
        state_reader = chain.expect_sub_reader(0xA1)
        state_reader.expect(INTEGER)
        state = state_reader.read_value()
        state_reader.check_end()
        if len(state) != 1 or state[0] not in (1, 2):
            raise ValueError("Invalid CertificateChain state")
        wrapper = chain.expect_sub_reader(0xA2)
        octets = wrapper.expect_sub_reader(OCTET_STRING)
        listing = octets.expect_sub_reader(SEQUENCE)
        certificates = []
        while not listing.at_end():
            holder = listing.expect_sub_reader(OCTET_STRING)
            certificates.append(holder.element(SEQUENCE))
            holder.check_end()
        for r in (octets, wrapper, chain):
            r.check_end()
        chains.append((state[0], certificates))
    outer.check_end()
    return chains
