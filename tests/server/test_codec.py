import unittest

from codec import DerError, Message, parse, read_short_int, unsigned_integer_bytes


def h(text):
    return bytes.fromhex(text.replace(" ", ""))


class BuildTest(unittest.TestCase):
    def test_worked_examples(self):
        self.assertEqual(Message(0x65).add_int(0xA7, 10).encode(), h("65 00 00 00 30 05 A7 03 02 01 0A"))
        self.assertEqual(Message(0x65).add_int(0xA5, 10).encode(), h("65 00 00 00 30 05 A5 03 02 01 0A"))
        self.assertEqual(Message(0x70).encode(), h("70 00 00 00 30 00"))

    def test_unsigned_integers_take_the_shortest_twos_complement_form(self):
        for value, expected in [(0, "00"), (10, "0A"), (0x7F, "7F"), (0x80, "00 80"), (0x100, "01 00"),
                                (0x8000, "00 80 00"), (0x7FFFFFFF, "7F FF FF FF"),
                                (0xFFFFFFFF, "00 FF FF FF FF")]:
            with self.subTest(value=value):
                self.assertEqual(unsigned_integer_bytes(value), h(expected))
                self.assertEqual(read_short_int(h(expected)), value)

    def test_long_values_use_long_length_forms(self):
        for size, prefix in [(0x7F, "A0 81 81 04 7F"), (0x80, "A0 81 83 04 81 80"), (0x100, "A0 82 01 04 04 82 01 00"),
                             (0x10000, "A0 83 01 00 05 04 83 01 00 00")]:
            with self.subTest(size=size):
                sequence = Message(0x68).add_octets(0xA0, bytes(size)).sequence()
                self.assertIn(h(prefix), sequence[:16])
                self.assertEqual(parse(b"\x68\0\0\0" + sequence).value(0xA0), bytes(size))


class ParseTest(unittest.TestCase):
    def test_round_trip_keeps_order_and_duplicates(self):
        message = (Message(0x6A).add_int(0xA1, 1).add_octets(0xA3, b"abc").add_int(0xA1, 2)
                   .add_text(0xBB, "æøå"))
        parsed = parse(message.encode())
        self.assertEqual(parsed.type, 0x6A)
        self.assertEqual([e[0] for e in parsed.elements], [0xA1, 0xA3, 0xA1, 0xBB])
        self.assertEqual(parsed.uint(0xA1), 1)
        self.assertEqual(parsed.text(0xBB), "æøå")
        self.assertEqual(parsed.encode(), message.encode())

    def test_edge_cases(self):
        empty = parse(h("65 00 00 00 30 00"))
        self.assertEqual((empty.type, empty.elements), (0x65, []))
        self.assertEqual(parse(h("68 00 00 00 30 05 A0 03 02 01 05")).uint(0xA0), 5)
        self.assertEqual(parse(h("68 00 00 00 30 03 81 01 07")).value(0x81), h("07"))
        self.assertEqual(parse(h("68 00 00 00 30 07 A0 05 04 03 41 00 42")).text(0xA0), "A")

    def test_refusals(self):
        for data, text in [("66 00 00", "Message too short"),
                           ("66 00 00 00", "Unexpected end of data"),
                           ("66 00 00 00 31 00", "Expected tag"),
                           ("66 00 00 00 30 08 A0 06 02 01 05 02 01 06", "Expected end of data"),
                           ("66 00 00 00 30 00 00", "Expected end of data"),
                           ("66 00 00 00 30 02 A0 00", "Unexpected end of data"),
                           ("66 00 00 00 30 80 00 00", "Indefinite length"),
                           ("66 00 00 00 30 05 A0 03 02 05 0A", "Unexpected end of data")]:
            with self.subTest(data=data):
                with self.assertRaisesRegex(DerError, text):
                    parse(h(data))

    def test_short_int_refusals(self):
        self.assertEqual(read_short_int(h("80")), 128)
        for value, text in [("", "may not be empty"), ("80 00", "negative"), ("01 00 00 00 00", "too large"),
                            ("00 00 00 00 00 01", "too large"), ("FF FF FF FF FF", "negative")]:
            with self.subTest(value=value):
                with self.assertRaisesRegex(DerError, text):
                    read_short_int(h(value))

    def test_getters(self):
        message = parse(Message(0x68).add_octets(0xA0, h("00")).add_octets(0xA1, h("00 00")).encode())
        self.assertFalse(message.boolean(0xA0))
        with self.assertRaisesRegex(DerError, "single byte"):
            message.boolean(0xA1)
        with self.assertRaisesRegex(KeyError, "No such tag: 0xA3"):
            message.value(0xA3)


if __name__ == "__main__":
    unittest.main()
