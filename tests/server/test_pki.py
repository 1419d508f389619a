import os
import subprocess
import tempfile
import unittest

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric import padding

import pki
from codec import DerError, tlv
from fixtures import world


def verifies(certificate_der, issuer_der):
    """Whether the signature verifies under the issuer's key; anything but a bad signature (a certificate that
    does not load, a key of another kind) is an error of the test, not a refusal."""
    certificate = x509.load_der_x509_certificate(certificate_der)
    issuer = x509.load_der_x509_certificate(issuer_der)
    try:
        issuer.public_key().verify(certificate.signature, certificate.tbs_certificate_bytes, padding.PKCS1v15(),
                                   certificate.signature_hash_algorithm)
        return True
    except InvalidSignature:
        return False


def openssl_verify(chain):
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for i, der in enumerate(chain):
            path = os.path.join(d, "%d.pem" % i)
            with open(path, "wb") as f:
                f.write(pki.x509_pem(x509.load_der_x509_certificate(der)))
            paths.append(path)
        run = subprocess.run(["openssl", "verify", "-CAfile", paths[2], "-untrusted", paths[1], paths[0]],
                             capture_output=True, text=True)
        return run.returncode == 0


class ChainsTest(unittest.TestCase):
    def test_download_chains_verify_and_carry_the_person_policy(self):
        w = world()
        chains = pki.decode_chains(w.chains_for(w.users[0]))
        self.assertEqual([state for state, _ in chains], [1, 2])
        for _, (user, intermediate, root) in chains:
            self.assertTrue(openssl_verify([user, intermediate, root]))
            policies = x509.load_der_x509_certificate(user).extensions.get_extension_for_class(x509.CertificatePolicies)
            self.assertEqual(policies.value[0].policy_identifier.dotted_string, pki.OCES_PERSON_POLICY)

    def test_order_and_broken_chain(self):
        w = world()
        _, reordered = pki.decode_chains(w.chains_for(w.users[0], order=(2, 0, 1)))[0]
        self.assertEqual(reordered[0], w.root.der)
        self.assertEqual(reordered[2], w.intermediate.der)
        _, (user, intermediate, root) = pki.decode_chains(w.chains_for(w.users[0], broken=True))[0]
        x509.load_der_x509_certificate(user)   # still parses
        self.assertFalse(verifies(user, intermediate))
        self.assertTrue(verifies(intermediate, root) and verifies(root, root))
        self.assertFalse(openssl_verify([user, intermediate, root]))

    def test_structure_edge_cases(self):
        self.assertEqual(pki.decode_chains(pki.encode_chains([])), [])
        self.assertEqual(pki.decode_chains(pki.encode_chains([(1, [])])), [(1, [])])
        cert = world().root.der
        for state in (b"\x03", b"\x00\x01"):
            bad = tlv(0x30, tlv(0x30, tlv(0xA1, tlv(0x02, state)) + tlv(0xA2, tlv(0x04, tlv(0x30, b"")))))
            with self.assertRaisesRegex(ValueError, "Invalid CertificateChain state"):
                pki.decode_chains(bad)
        trailing = tlv(0x30, tlv(0x30, tlv(0xA1, tlv(0x02, b"\x01"))
                                 + tlv(0xA2, tlv(0x04, tlv(0x30, tlv(0x04, cert + b"\x00"))))))
        with self.assertRaisesRegex(DerError, "Expected end of data"):
            pki.decode_chains(trailing)


class ServerCertificatesTest(unittest.TestCase):
    def test_each_kind_is_bad_in_its_own_way(self):
        w = world()
        kinds = pki.tls_server_certificates(w.root, w.untrusted_root)
        good = kinds["good"].certificate
        self.assertEqual(good.subject.get_attributes_for_oid(x509.NameOID.COMMON_NAME)[0].value, pki.SERVER_HOST)
        self.assertTrue(verifies(kinds["good"].der, w.root.der))
        self.assertLess(kinds["expired"].certificate.not_valid_after, pki.now())
        self.assertEqual(kinds["v1"].certificate.version, x509.Version.v1)
        self.assertTrue(verifies(kinds["v1"].der, w.root.der))
        self.assertEqual(len(kinds["v1"].certificate.extensions), 0)
        self.assertIn("wrong.example", kinds["wrongname"].certificate.subject.rfc4514_string())
        self.assertFalse(verifies(kinds["untrusted"].der, w.root.der))
        self.assertTrue(verifies(kinds["untrusted"].der, w.untrusted_root.der))


if __name__ == "__main__":
    unittest.main()
