"""The credential hash: a kind byte followed by SHA-256 over the canonical user id and secret.

Hashed message, lengths little-endian 32-bit:
    K || len16(id) || UTF-8(id) || len16(secret) || UTF-16LE(secret)
where len16 counts UTF-16 code units. Canonical forms work per UTF-16 code unit, as the client does.
"""

import hashlib
import struct
import unicodedata

PASSWORD, PIN = 1, 2
KELVO, CPR, ALIAS, SOLE_CONTROL = b"D", b"C", b"A", b"S"


def units(text):
    """The UTF-16 code units of a text."""
    raw = text.encode("utf-16-le", "surrogatepass")
    return list(struct.unpack("<%dH" % (len(raw) // 2), raw))


def from_units(values):
    return struct.pack("<%dH" % len(values), *values).decode("utf-16-le", "surrogatepass")


def category(unit):
    return "Cs" if 0xD800 <= unit <= 0xDFFF else unicodedata.category(chr(unit))


def is_digit(unit):
    return category(unit) == "Nd"


def is_letter_or_number(unit):
    return category(unit)[0] in "LN"


def upper_unit(unit):
    """Upper case of one code unit as the client's toolkit maps it: the full upper-case mapping when it is
    a single character of the basic plane, else the unit itself (so U+00DF and U+1F80, whose upper case
    is two characters, stay as they are); surrogates stay as they are."""
    if 0xD800 <= unit <= 0xDFFF:
        return unit
    mapped = chr(unit).upper()
    if len(mapped) == 1 and ord(mapped) <= 0xFFFF:
        return ord(mapped)
    return unit


def canonical_password(password):
    return from_units([upper_unit(u) for u in units(password)])


def canonical_kelvo_id(user_id):
    return from_units([u for u in units(user_id) if is_digit(u)])


def canonical_cpr(user_id):
    return from_units([u for u in units(user_id) if is_digit(u) or is_letter_or_number(u)])


def canonical_alias(user_id):
    validate_user_name(user_id)
    return user_id.strip(" \t\n\r\v\f").upper()


def is_kelvo_id(user_id):
    digits = 0
    for u in units(user_id):
        if is_digit(u):
            digits += 1
        elif u not in (0x20, 0x09, 0x2D):
            return False
    return digits == 9


def is_cpr(user_id):
    accepted, dash = 0, False
    for u in units(user_id):
        if u in (0x20, 0x09):
            continue
        if accepted == 6 and u == 0x2D and not dash:
            dash = True
            continue
        if accepted <= 8 and not is_digit(u):
            return False
        if accepted == 9 and not (is_digit(u) or is_letter_or_number(u)):
            return False
        if accepted >= 10:
            return False
        accepted += 1
    return accepted == 10


def is_pin(secret):
    values = units(secret)
    return len(values) == 6 and all(is_digit(u) for u in values)


ALLOWED_PUNCTUATION = set(b" !\"#%&()*+,-.:;=?@^_{}") | {0x2019, 0x201D}


class InvalidUserName(ValueError):
    pass


def validate_user_name(user_id):
    for c in units(user_id):
        if chr(c).isascii() and chr(c).isalnum() or c in ALLOWED_PUNCTUATION:
            continue
        if 0x20 <= c <= 0x7F:
            raise InvalidUserName("Tegnet '%s' er ikke tilladt i brugernavnet." % chr(c))
        if c > 0xFF:
            raise InvalidUserName("Tegnet med unicode %d er ikke tilladt i brugernavnet." % c)
        raise InvalidUserName("Tegnet med ASCII-kode %d (%s) er ikke tilladt i brugernavnet." % (c, chr(c)))


def calculate(kind, user_id, secret):
    """The 33 bytes: kind byte and SHA-256 over the hashed message."""
    digest = hashlib.sha256()
    digest.update(kind)
    digest.update(struct.pack("<I", len(units(user_id))))
    digest.update(user_id.encode("utf-8", "surrogatepass"))
    digest.update(struct.pack("<I", len(units(secret))))
    digest.update(secret.encode("utf-16-le", "surrogatepass"))
    return kind + digest.digest()


class Credential:
    """Canonical user id, credential type and the 33-byte hash."""

    def __init__(self, user_id, type_, hash_):
        self.user_id, self.type, self.hash = user_id, type_, hash_

    def __repr__(self):
        return "Credential(%r, %d, %s)" % (self.user_id, self.type, self.hash.hex())


def secret_form(secret):
    """(credential type, secret as hashed): a PIN as typed, a password upper-cased."""
    return (PIN, secret) if is_pin(secret) else (PASSWORD, canonical_password(secret))


def from_user_input(user_id, secret):
    """What the client hashes for a typed user id and secret."""
    if is_kelvo_id(user_id):
        kind, canonical = KELVO, canonical_kelvo_id(user_id)
    elif is_cpr(user_id):
        kind, canonical = CPR, canonical_cpr(user_id)
    else:
        kind, canonical = ALIAS, canonical_alias(user_id)
    type_, hashed_secret = secret_form(secret)
    return Credential(canonical, type_, calculate(kind, canonical, hashed_secret))


def code_stage_password(password):
    """The password as the client passes it to the one-time-code stage: the UTF-8 bytes of the typed text read
    back as Latin-1, up to the first zero byte (the same text for ASCII)."""
    return password.encode("utf-8").split(b"\0")[0].decode("latin-1")


def sole_control(pid, password):
    """The hash sealed into the stage-5 sole-control block: the PID as given, the password upper-cased."""
    return Credential(pid, PASSWORD, calculate(SOLE_CONTROL, pid, canonical_password(password)))


def for_password_change(cpr, kelvo_id, pid, alias, pid_password, password):
    """The blob of a password change: five length-prefixed hashes and the alias."""
    hashes = [
        calculate(CPR, canonical_cpr(cpr), canonical_password(password)),
        calculate(KELVO, canonical_kelvo_id(kelvo_id), canonical_password(password)),
        calculate(ALIAS, canonical_alias(alias), canonical_password(password)),
        calculate(SOLE_CONTROL, pid, canonical_password(pid_password)),
        calculate(SOLE_CONTROL, pid, canonical_password(password)),
    ]
    blob = b"".join(struct.pack(">I", len(h)) + h for h in hashes)
    return blob + struct.pack(">I", len(units(alias))) + alias.encode("utf-8")


def is_password_change(blob):
    """Whether a blob has the password-change layout: five 33-byte hashes of the kinds C, D, A, S, S, each
    after its big-endian length, then the alias with its length in UTF-16 code units."""
    position = 0
    for kind in (CPR, KELVO, ALIAS, SOLE_CONTROL, SOLE_CONTROL):
        if blob[position:position + 4] != b"\0\0\0\x21" or blob[position + 4:position + 5] != kind:
            return False
        position += 37
    if len(blob) < position + 4:
        return False
    alias_units = struct.unpack(">I", blob[position:position + 4])[0]
    try:
        alias = blob[position + 4:].decode("utf-8")
    except UnicodeDecodeError:
        return False
    return len(units(alias)) == alias_units
