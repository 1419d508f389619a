#!/usr/bin/python3
"""Drives the module through python3-pykcs11: a session, session objects created, found, read and
destroyed, a template the policy refuses, a sensitive key value withheld, and random bytes."""
import sys

import PyKCS11
from PyKCS11 import LowLevel


def check(condition, what, seen):
    """Fails the run when a check does not hold; unlike assert, it still runs under python3 -O."""
    if not condition:
        sys.exit("%s: got %r" % (what, seen))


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
    check(slots == [0], "one slot, 0, with a token", slots)
    session = lib.openSession(0, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)

    label = "pykcs11 data"
    data = session.createObject([
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_DATA),
        (PyKCS11.CKA_TOKEN, False),
        (PyKCS11.CKA_LABEL, label),
        (PyKCS11.CKA_VALUE, b"\x01\x02\x03"),
    ])
    found = session.findObjects([(PyKCS11.CKA_LABEL, label)])
    check([o.value() for o in found] == [data.value()], "the data object found by its label", found)
    value, modifiable, private = session.getAttributeValue(
        data, [PyKCS11.CKA_VALUE, PyKCS11.CKA_MODIFIABLE, PyKCS11.CKA_PRIVATE])
    check(bytes(value) == b"\x01\x02\x03", "the data object's value", value)
    check(modifiable is True and private is False, "modifiable and not private", (modifiable, private))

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
    check(value_len == 16 and always_sensitive is False, "a 16-byte key, not always sensitive",
          (value_len, always_sensitive))
    template = PyKCS11.LowLevel.ckattrlist(1)
    template[0].SetType(PyKCS11.CKA_VALUE)
    rv = lib.lib.C_GetAttributeValue(session.session, key, template)
    check(rv == PyKCS11.CKR_ATTRIBUTE_SENSITIVE, "the sensitive value withheld", PyKCS11.CKR[rv])

    # A template the policy refuses creates nothing.
    before = len(session.findObjects())
    expect_error(PyKCS11.CKR_ATTRIBUTE_VALUE_INVALID, lambda: session.createObject([
        (PyKCS11.CKA_CLASS, PyKCS11.CKO_HW_FEATURE), (PyKCS11.CKA_TOKEN, False)]))
    after = len(session.findObjects())
    check(after == before, "no object made by a refused template", after)

    session.destroyObject(data)
    session.destroyObject(key)
    left = session.findObjects([(PyKCS11.CKA_LABEL, label)])
    check(left == [], "no data object after its destruction", left)

    random = session.generateRandom(32)
    check(len(random) == 32 and len(set(random)) > 1, "32 random bytes, not all equal", random)
    session.closeSession()
    print("session objects, sensitivity and random bytes: ok")


if __name__ == "__main__":
    main(sys.argv[1])
