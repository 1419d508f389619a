#!/usr/bin/python3
"""Drives the module's key making through python3-pykcs11, with python3-cryptography checking the results:
generated AES, RSA, DSA and Diffie-Hellman keys work for the oracle, both sides of a Diffie-Hellman agreement
through the module meet the oracle's shared secret, and a wrapped key unwraps
to itself."""
import os
import struct
import sys

import PyKCS11
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import dh, dsa, padding, rsa
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC


def check(condition, what, seen):
    """Fails the run when a check does not hold; unlike assert, it still runs under python3 -O."""
    if not condition:
        sys.exit("%s: got %r" % (what, seen))


def ulong(v):
    """A CK_ULONG attribute that PyKCS11 takes for bytes: the host's unsigned long."""
    return struct.pack("L", v)


def value(session, obj, attribute):
    return bytes(session.getAttributeValue(obj, [attribute], allAsBinary=True)[0])


def number(session, obj, attribute):
    return int.from_bytes(value(session, obj, attribute), "big")


SESSION_KEY = [(PyKCS11.CKA_TOKEN, False), (PyKCS11.CKA_PRIVATE, False), (PyKCS11.CKA_SENSITIVE, False),
               (PyKCS11.CKA_EXTRACTABLE, True)]


def aes_key(session):
    key = session.generateKey(SESSION_KEY + [(PyKCS11.CKA_VALUE_LEN, 32), (PyKCS11.CKA_ENCRYPT, True),
                                             (PyKCS11.CKA_WRAP, True), (PyKCS11.CKA_UNWRAP, True)],
                              PyKCS11.Mechanism(PyKCS11.CKM_AES_KEY_GEN, None))
    secret = value(session, key, PyKCS11.CKA_VALUE)
    check(len(secret) == 32, "a 32-byte AES key", len(secret))
    iv = os.urandom(16)
    data = os.urandom(64)
    ours = bytes(session.encrypt(key, data, PyKCS11.Mechanism(PyKCS11.CKM_AES_CBC, iv)))
    encryptor = Cipher(algorithms.AES(secret), modes.CBC(iv)).encryptor()
    check(ours == encryptor.update(data) + encryptor.finalize(), "the generated key encrypts as the oracle's", None)
    return key, secret


def wrapping(session, kek):
    key, secret = aes_key(session)
    iv = os.urandom(16)
    mechanism = PyKCS11.Mechanism(PyKCS11.CKM_AES_CBC_PAD, iv)
    wrapped = bytes(session.wrapKey(kek, key, mechanism))
    check(len(wrapped) == 48, "a 32-byte key wraps to 48 bytes", len(wrapped))
    back = session.unwrapKey(kek, wrapped, SESSION_KEY + [(PyKCS11.CKA_CLASS, PyKCS11.CKO_SECRET_KEY),
                                                          (PyKCS11.CKA_KEY_TYPE, PyKCS11.CKK_AES)], mechanism)
    check(value(session, back, PyKCS11.CKA_VALUE) == secret, "the unwrapped key is the wrapped one", None)


def rsa_pair(session):
    public, private = session.generateKeyPair(
        [(PyKCS11.CKA_TOKEN, False), (PyKCS11.CKA_MODULUS_BITS, 1024),
         (PyKCS11.CKA_PUBLIC_EXPONENT, (1, 0, 1)), (PyKCS11.CKA_VERIFY, True)],
        SESSION_KEY + [(PyKCS11.CKA_SIGN, True)],
        PyKCS11.Mechanism(PyKCS11.CKM_RSA_PKCS_KEY_PAIR_GEN, None))
    n = number(session, public, PyKCS11.CKA_MODULUS)
    check(n.bit_length() == 1024, "a 1024-bit modulus", n.bit_length())
    # The oracle checks the private key's numbers as it loads them.
    numbers = rsa.RSAPrivateNumbers(
        number(session, private, PyKCS11.CKA_PRIME_1), number(session, private, PyKCS11.CKA_PRIME_2),
        number(session, private, PyKCS11.CKA_PRIVATE_EXPONENT), number(session, private, PyKCS11.CKA_EXPONENT_1),
        number(session, private, PyKCS11.CKA_EXPONENT_2), number(session, private, PyKCS11.CKA_COEFFICIENT),
        rsa.RSAPublicNumbers(65537, n))
    key = numbers.private_key()
    data = b"generated on the token"
    signature = bytes(session.sign(private, data, PyKCS11.Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS, None)))
    key.public_key().verify(signature, data, padding.PKCS1v15(), hashes.SHA256())


def dsa_pair(session):
    params = session.generateKey([(PyKCS11.CKA_TOKEN, False), (PyKCS11.CKA_PRIME_BITS, ulong(1024))],
                                 PyKCS11.Mechanism(PyKCS11.CKM_DSA_PARAMETER_GEN, None))
    p, q, g = (value(session, params, a) for a in (PyKCS11.CKA_PRIME, PyKCS11.CKA_SUBPRIME, PyKCS11.CKA_BASE))
    public, private = session.generateKeyPair(
        [(PyKCS11.CKA_TOKEN, False), (PyKCS11.CKA_PRIME, p), (PyKCS11.CKA_SUBPRIME, q), (PyKCS11.CKA_BASE, g),
         (PyKCS11.CKA_VERIFY, True)],
        SESSION_KEY + [(PyKCS11.CKA_SIGN, True)],
        PyKCS11.Mechanism(PyKCS11.CKM_DSA_KEY_PAIR_GEN, None))
    parameters = dsa.DSAParameterNumbers(*(int.from_bytes(v, "big") for v in (p, q, g)))
    y = number(session, public, PyKCS11.CKA_VALUE)
    oracle = dsa.DSAPublicNumbers(y, parameters).public_key()
    data = b"DSA key made on the token"
    signature = bytes(session.sign(private, data, PyKCS11.Mechanism(PyKCS11.CKM_DSA_SHA1, None)))
    check(len(signature) == 40, "a 40-byte DSA signature", len(signature))
    der = encode_dss_signature(int.from_bytes(signature[:20], "big"), int.from_bytes(signature[20:], "big"))
    oracle.verify(der, data, hashes.SHA1())


def dh_agreement(session):
    # X9.42 parameters, whose subgroup order lets the oracle check them; the agreement is PKCS#3's.
    params = session.generateKey([(PyKCS11.CKA_TOKEN, False), (PyKCS11.CKA_PRIME_BITS, ulong(1024)),
                                  (PyKCS11.CKA_SUBPRIME_BITS, ulong(160))],
                                 PyKCS11.Mechanism(PyKCS11.CKM_X9_42_DH_PARAMETER_GEN, None))
    p, g, q = (value(session, params, a) for a in (PyKCS11.CKA_PRIME, PyKCS11.CKA_BASE, PyKCS11.CKA_SUBPRIME))
    pairs = [session.generateKeyPair([(PyKCS11.CKA_TOKEN, False), (PyKCS11.CKA_PRIME, p), (PyKCS11.CKA_BASE, g)],
                                     SESSION_KEY + [(PyKCS11.CKA_DERIVE, True)],
                                     PyKCS11.Mechanism(PyKCS11.CKM_DH_PKCS_KEY_PAIR_GEN, None)) for _ in range(2)]
    publics = [value(session, public, PyKCS11.CKA_VALUE) for public, _ in pairs]
    secrets = []
    for (_, private), peer in zip(pairs, reversed(publics)):
        key = session.deriveKey(private, SESSION_KEY + [(PyKCS11.CKA_CLASS, PyKCS11.CKO_SECRET_KEY),
                                                         (PyKCS11.CKA_KEY_TYPE, PyKCS11.CKK_GENERIC_SECRET),
                                                         (PyKCS11.CKA_VALUE_LEN, len(p))],
                                PyKCS11.Mechanism(PyKCS11.CKM_DH_PKCS_DERIVE, peer))
        secrets.append(value(session, key, PyKCS11.CKA_VALUE))
    check(secrets[0] == secrets[1], "both sides derive one secret", secrets)
    numbers = dh.DHParameterNumbers(*(int.from_bytes(v, "big") for v in (p, g, q)))
    x = number(session, pairs[0][1], PyKCS11.CKA_VALUE)
    ours = dh.DHPrivateNumbers(x, dh.DHPublicNumbers(int.from_bytes(publics[0], "big"), numbers)).private_key()
    theirs = dh.DHPublicNumbers(int.from_bytes(publics[1], "big"), numbers).public_key()
    check(ours.exchange(theirs) == secrets[0], "the oracle's shared secret", None)


def main(module):
    lib = PyKCS11.PyKCS11Lib()
    lib.load(module)
    session = lib.openSession(0, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
    kek, _ = aes_key(session)
    wrapping(session, kek)
    rsa_pair(session)
    dsa_pair(session)
    dh_agreement(session)
    session.closeSession()
    print("key making: ok")


if __name__ == "__main__":
    main(sys.argv[1])
