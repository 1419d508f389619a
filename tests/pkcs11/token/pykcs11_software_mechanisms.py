#!/usr/bin/python3
"""Drives the module's software mechanisms through python3-pykcs11, with python3-cryptography as the other
side: session keys made from the oracle's key material encrypt, decrypt, sign and verify, and what one side
makes the other side opens or accepts."""
import os
import sys

import PyKCS11
from cryptography.hazmat.primitives import hashes, padding as block_padding
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def check(condition, what, seen):
    """Fails the run when a check does not hold; unlike assert, it still runs under python3 -O."""
    if not condition:
        sys.exit("%s: got %r" % (what, seen))


def number_bytes(value):
    return value.to_bytes((value.bit_length() + 7) // 8, "big")


def rsa_objects(session, key):
    numbers = key.private_numbers()
    public = numbers.public_numbers
    common = [(PyKCS11.CKA_KEY_TYPE, PyKCS11.CKK_RSA), (PyKCS11.CKA_TOKEN, False),
              (PyKCS11.CKA_MODULUS, number_bytes(public.n)),
              (PyKCS11.CKA_PUBLIC_EXPONENT, number_bytes(public.e))]
    private = session.createObject(common + [
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY), (PyKCS11.CKA_PRIVATE, False),
        (PyKCS11.CKA_SIGN, True), (PyKCS11.CKA_DECRYPT, True),
        (PyKCS11.CKA_PRIVATE_EXPONENT, number_bytes(numbers.d)),
        (PyKCS11.CKA_PRIME_1, number_bytes(numbers.p)), (PyKCS11.CKA_PRIME_2, number_bytes(numbers.q)),
        (PyKCS11.CKA_EXPONENT_1, number_bytes(numbers.dmp1)),
        (PyKCS11.CKA_EXPONENT_2, number_bytes(numbers.dmq1)),
        (PyKCS11.CKA_COEFFICIENT, number_bytes(numbers.iqmp)),
    ])
    public_object = session.createObject(common + [
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_PUBLIC_KEY), (PyKCS11.CKA_VERIFY, True), (PyKCS11.CKA_ENCRYPT, True),
    ])
    return private, public_object


def aes(session):
    value = os.urandom(32)
    key = session.createObject([
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_SECRET_KEY), (PyKCS11.CKA_KEY_TYPE, PyKCS11.CKK_AES),
        (PyKCS11.CKA_TOKEN, False), (PyKCS11.CKA_VALUE, value),
        (PyKCS11.CKA_ENCRYPT, True), (PyKCS11.CKA_DECRYPT, True),
    ])
    iv = os.urandom(16)
    data = os.urandom(1000)
    mechanism = PyKCS11.Mechanism(PyKCS11.CKM_AES_CBC_PAD, iv)
    ours = bytes(session.encrypt(key, data, mechanism))
    padder = block_padding.PKCS7(128).padder()
    encryptor = Cipher(algorithms.AES(value), modes.CBC(iv)).encryptor()
    theirs = encryptor.update(padder.update(data) + padder.finalize()) + encryptor.finalize()
    check(ours == theirs, "AES-256-CBC with padding as the oracle makes it", (ours[:16], theirs[:16]))
    check(bytes(session.decrypt(key, theirs, mechanism)) == data, "the oracle's cipher text decrypted", None)


def rsa_mechanisms(session):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    private, public = rsa_objects(session, key)
    data = b"signed through the module"

    signature = bytes(session.sign(private, data, PyKCS11.Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS, None)))
    key.public_key().verify(signature, data, padding.PKCS1v15(), hashes.SHA256())
    theirs = key.sign(data, padding.PKCS1v15(), hashes.SHA256())
    check(session.verify(public, data, theirs, PyKCS11.Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS, None)),
          "the oracle's PKCS#1 v1.5 signature verified", None)

    pss = PyKCS11.RSA_PSS_Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS_PSS, PyKCS11.CKM_SHA256, PyKCS11.CKG_MGF1_SHA256, 32)
    signature = bytes(session.sign(private, data, pss))
    key.public_key().verify(signature, data, padding.PSS(padding.MGF1(hashes.SHA256()), 32), hashes.SHA256())
    theirs = key.sign(data, padding.PSS(padding.MGF1(hashes.SHA256()), 32), hashes.SHA256())
    check(session.verify(public, data, theirs, pss), "the oracle's PSS signature verified", None)

    oaep = PyKCS11.RSAOAEPMechanism(PyKCS11.CKM_SHA_1, PyKCS11.CKG_MGF1_SHA1)
    cipher = bytes(session.encrypt(public, data, oaep))
    opened = key.decrypt(cipher, padding.OAEP(padding.MGF1(hashes.SHA1()), hashes.SHA1(), None))
    check(opened == data, "the oracle opens our OAEP cipher text", opened)
    theirs = key.public_key().encrypt(data, padding.OAEP(padding.MGF1(hashes.SHA1()), hashes.SHA1(), None))
    check(bytes(session.decrypt(private, theirs, oaep)) == data, "our decryption of the oracle's OAEP", None)

    theirs = key.public_key().encrypt(data, padding.PKCS1v15())
    check(bytes(session.decrypt(private, theirs, PyKCS11.Mechanism(PyKCS11.CKM_RSA_PKCS, None))) == data,
          "our decryption of the oracle's PKCS#1 v1.5", None)


def main(module):
    lib = PyKCS11.PyKCS11Lib()
    lib.load(module)
    session = lib.openSession(0, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
    aes(session)
    rsa_mechanisms(session)
    session.closeSession()
    print("software mechanisms: ok")


if __name__ == "__main__":
    main(sys.argv[1])
