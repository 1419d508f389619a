"""Protocol messages: a little-endian 32-bit type followed by one DER SEQUENCE of context-tagged
INTEGER or OCTET STRING elements, and the small DER reader and writer they need.

Lengths use at most three length octets (values below 2^24); tags take one or two octets.
"""

import struct

M1, M2, M3, M4, M5, M6 = 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A
RETRY, ABANDON, TRIGGER_IVR, IVR_STATUS = 0x6E, 0x6F, 0x70, 0x71
ENCRYPTED = 0x80

INTEGER, OCTET_STRING, SEQUENCE = 0x02, 0x04, 0x30


class DerError(ValueError):
    """Malformed, truncated or unexpected DER."""


# --- writing -----------------------------------------------------------------------------------

def der_length(n):
    if n < 0x80:
        return bytes([n])
    if n < 0x100:
        return bytes([0x81, n])
    if n < 0x10000:
        return bytes([0x82]) + n.to_bytes(2, "big")
    if n <= 0xFFFFFF:
        return bytes([0x83]) + n.to_bytes(3, "big")
    raise DerError("Lengths larger than 2^24 are not supported")


def der_tag(tag):
    return bytes([tag]) if tag <= 0xFF else tag.to_bytes(2, "big")


def tlv(tag, value):
    return der_tag(tag) + der_length(len(value)) + bytes(value)


def unsigned_integer_bytes(value):
    """Shortest big-endian two's-complement form of a non-negative number (0x80 -> 00 80)."""
    if value < 0:
        raise ValueError("negative value")
    return value.to_bytes(value.bit_length() // 8 + 1, "big")


def plain_bytes(value):
    """Minimal big-endian bytes without a sign byte; 0 gives one zero byte."""
    return value.to_bytes(max(1, (value.bit_length() + 7) // 8), "big")


# --- reading -----------------------------------------------------------------------------------

class Reader:
    """Forward reader over data[pos:end]."""

    def __init__(self, data, pos=0, end=None):
        self.data = bytes(data)
        self.pos = pos
        self.end = len(self.data) if end is None else end

    def at_end(self):
        return self.pos >= self.end

    def _take(self, n):
        if n > self.end - self.pos:
            raise DerError("Unexpected end of data")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def read_tag(self):
        first = self._take(1)[0]
        if first & 0x1F == 0x1F:
            return (first << 8) | self._take(1)[0]
        return first

    def read_length(self):
        first = self._take(1)[0]
        if first < 0x80:
            return first
        count = first & 0x7F
        if count == 0:
            raise DerError("Indefinite length encoding is not supported")
        if count > 3:
            raise DerError("Lengths larger than 2^24 are not supported")
        return int.from_bytes(self._take(count), "big")

    def read_value(self):
        return self._take(self.read_length())

    def sub_reader(self):
        length = self.read_length()
        start = self.pos
        self._take(length)
        return Reader(self.data, start, start + length)

    def expect(self, tag):
        found = self.read_tag()
        if found != tag:
            raise DerError("Expected tag 0x%02X at position %d, found 0x%02X" % (tag, self.pos - 1, found))

    def expect_sub_reader(self, tag):
        self.expect(tag)
        return self.sub_reader()

    def element(self, tag):
        """The whole element with the given tag: tag, length and value octets."""
        start = self.pos
        self.expect(tag)
        self._take(self.read_length())
        return self.data[start:self.pos]

    def check_end(self):
        if not self.at_end():
            raise DerError("Expected end of data")


# --- messages ----------------------------------------------------------------------------------

class Message:
    """A message type and its elements as (context tag, universal tag, value) in arrival order."""

    def __init__(self, type_, elements=None):
        self.type = type_
        self.elements = list(elements or [])

    # building
    def add_octets(self, tag, value):
        self.elements.append((tag, OCTET_STRING, bytes(value)))
        return self

    def add_text(self, tag, text):
        return self.add_octets(tag, text.encode("utf-8"))

    def add_int(self, tag, value):
        if isinstance(value, int):
            value = unsigned_integer_bytes(value)
        self.elements.append((tag, INTEGER, bytes(value)))
        return self

    def add_bool(self, tag, value):
        return self.add_octets(tag, b"\x01" if value else b"\x00")

    def without(self, tag):
        """A copy of the message with every element of the tag left out."""
        return Message(self.type, [e for e in self.elements if e[0] != tag])

    def sequence(self):
        body = b"".join(tlv(tag, tlv(universal, value)) for tag, universal, value in self.elements)
        return tlv(SEQUENCE, body)

    def encode(self):
        return struct.pack("<I", self.type) + self.sequence()

    # reading
    def has(self, tag):
        return any(e[0] == tag for e in self.elements)

    def value(self, tag):
        for element in self.elements:
            if element[0] == tag:
                return element[2]
        raise KeyError("No such tag: 0x%02X" % (tag & 0xFF))

    def get(self, tag, default=None):
        return self.value(tag) if self.has(tag) else default

    def text(self, tag):
        return self.value(tag).split(b"\x00", 1)[0].decode("utf-8")

    def uint(self, tag):
        return read_short_int(self.value(tag))

    def boolean(self, tag):
        value = self.value(tag)
        if len(value) != 1:
            raise DerError("Boolean was not a single byte")
        return value[0] != 0

    def __repr__(self):
        return "Message(0x%02X, %r)" % (self.type, [(hex(t), v.hex()) for t, _, v in self.elements])


def read_short_int(value):
    """Unsigned 32-bit integer from its minimal two's-complement bytes."""
    n = len(value)
    if n == 0:
        raise DerError("Integer-encoding may not be empty")
    if n == 1:
        return value[0]
    if n > 5 or (n == 5 and value[0] != 0 and not value[0] & 0x80):
        raise DerError("Integer too large")
    if value[0] & 0x80:
        raise DerError("Does not handle negative integers")
    return int.from_bytes(value, "big")


def read_elements(sequence_bytes):
    """The elements of one SEQUENCE that must fill the whole input."""
    outer = Reader(sequence_bytes)
    seq = outer.expect_sub_reader(SEQUENCE)
    elements = []
    while not seq.at_end():
        tag = seq.read_tag()
        if tag & 0x20:
            inner = seq.sub_reader()
            universal = inner.read_tag()
            value = inner.read_value()
            inner.check_end()
            elements.append((tag, universal, value))
        else:
            elements.append((tag, None, seq.read_value()))
    outer.check_end()
    return elements


def parse(data):
    """A message in clear."""
    if len(data) <= 3:
        raise DerError("Message too short")
    return Message(struct.unpack_from("<I", data)[0], read_elements(data[4:]))


def message_type(data):
    if len(data) <= 3:
        raise DerError("Message too short")
    return struct.unpack_from("<I", data)[0]
