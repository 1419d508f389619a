#!/usr/bin/python3
"""Drives the module through python3-pykcs11: a session, session objects created, found, read and
destroyed, a template the policy refuses, a sensitive key value withheld, and random bytes."""
import sys

import PyKCS11
from PyKCS11 import LowLevel


def expect_error(code, call):
    try:
        call()
    except PyKCS11.PyKCS11Error as error:
        if error.value != code:
            sys.exit("expected %s, got %s" % (PyKCS11.CKR[code], error))
        return
    sys.exit("expected %s, the call succeeded" % PyKCS11.CKR[code])


def main(module):
    lib = PyKCS11.PyKCS11Lib()
    lib.load(module)
    slots = lib.getSlotList(tokenPresent=True)
    assert slots == [0], slots
    session = lib.openSession(0, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)

    label = "pykcs11 data"
    data = session.createObject([
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_DATA),
        (PyKCS11.CKA_TOKEN, False),
        (PyKCS11.CKA_LABEL, label),
        (PyKCS11.CKA_VALUE, b"\x01\x02\x03"),
    ])
    found = session.findObjects([(PyKCS11.CKA_LABEL, label)])
    assert [o.value() for o in found] == [data.value()], found
    value, modifiable, private = session.getAttributeValue(
        data, [PyKCS11.CKA_VALUE, PyKCS11.CKA_MODIFIABLE, PyKCS11.CKA_PRIVATE])
    assert bytes(value) == b"\x01\x02\x03", value
    assert modifiable is True and private is False, (modifiable, private)

    # A secret key made sensitive: its value is never read back, its other attributes are.
    key = session.createObject([
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_SECRET_KEY),
        (PyKCS11.CKA_KEY_TYPE, PyKCS11.CKK_AES),
        (PyKCS11.CKA_TOKEN, False),
        (PyKCS11.CKA_SENSITIVE, True),
        (PyKCS11.CKA_VALUE, bytes(range(16))),
    ])
    value_len, always_sensitive = session.getAttributeValue(
        key, [PyKCS11.CKA_VALUE_LEN, PyKCS11.CKA_ALWAYS_SENSITIVE])
    assert value_len == 16 and always_sensitive is False, (value_len, always_sensitive)
    template = PyKCS11.LowLevel.ckattrlist(1)
    template[0].SetType(PyKCS11.CKA_VALUE)
    rv = lib.lib.C_GetAttributeValue(session.session, key, template)
    assert rv == PyKCS11.CKR_ATTRIBUTE_SENSITIVE, PyKCS11.CKR[rv]

    # A template the policy refuses creates nothing.
    before = len(session.findObjects())
    expect_error(PyKCS11.CKR_ATTRIBUTE_VALUE_INVALID, lambda: session.createObject([
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_HW_FEATURE), (PyKCS11.CKA_TOKEN, False)]))
    assert len(session.findObjects()) == before

    session.destroyObject(data)
    session.destroyObject(key)
    assert session.findObjects([(PyKCS11.CKA_LABEL, label)]) == []

    random = session.generateRandom(32)
    assert len(random) == 32 and len(set(random)) > 1, random
    session.closeSession()
    print("session objects, sensitivity and random bytes: ok")


if __name__ == "__main__":
    main(sys.argv[1])
