"""The command-line tool answers in JSON, and refusals are JSON errors."""

import json
import os
import subprocess
import sys
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tool.py")
KEY = "11" * 32
IV = "22" * 16


def run(*args):
    done = subprocess.run([sys.executable, TOOL] + list(args), capture_output=True, text=True, timeout=30)
    return done.returncode, json.loads(done.stdout)


class ToolTest(unittest.TestCase):
    def test_message_both_ways(self):
        code, encoded = run("message-encode", "0x65", "A7:i:0A")
        self.assertEqual((code, encoded["message"]), (0, "650000003005a70302010a"))
        self.assertEqual(run("message-decode", encoded["message"])[1], {"type": 0x65, "elements": [[0xA7, 2, "0a"]]})

    def test_envelope_round_trip_and_refusal(self):
        sealed = run("envelope-seal", "0x69", "3", "3000", IV, KEY)[1]["envelope"]
        self.assertEqual(len(sealed), 2 * 68)
        self.assertEqual(run("envelope-open", sealed, "3", KEY), (0, {"type": 0x69, "payload": "3000"}))
        self.assertEqual(run("envelope-open", sealed, "4", KEY),
                         (1, {"error": "Unexpected sequence-counter. Expected 4 got 3"}))

    def test_credential_with_non_ascii_text(self):
        code, result = run("credential", "010203123\u00e9", "pw")
        self.assertEqual((code, result["userId"], result["type"], result["hash"][:2]), (0, "010203123\u00e9", 1, "43"))

    def test_verdict_outcomes(self):
        retry0 = "6e0000003005a003020100"
        self.assertEqual(run("verdict-outcome", retry0)[1],
                         {"exception": "LocalizedException", "what": "Wrong user name or password"})
        self.assertEqual(run("verdict-outcome", retry0, "perform-rsa")[1],
                         {"exception": "WrongOtpException", "what": "Wrong otp"})
        self.assertEqual(run("verdict-outcome", "6f0000003005a103020118"), (1, {"error": "No such tag: 0xA0"}))

    def test_srp_sides_agree(self):
        from scenario import SRP_MODULUS_HEX
        user = run("srp-step1", SRP_MODULUS_HEX)[1]
        client = run("srp-step2", SRP_MODULUS_HEX, user["A"], "abcd")[1]
        server = run("srp-step3", SRP_MODULUS_HEX, user["a"], user["A"], client["B"], "abcd")[1]
        self.assertEqual(server, {"S": client["S"], "key": client["key"]})


if __name__ == "__main__":
    unittest.main()
