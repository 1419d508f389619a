"""A scenario of its own: default knobs, a preset PC fingerprint, a user without certificates."""

import hashlib
import os
import tempfile
import unittest

import pcfingerprint
from client import Client, EngineTransport, ServerAnswer
from protocol import Engine
from scenario import World

TABLE = pcfingerprint.make_table({pcfingerprint.HOST_NAME: b"known-host"})
FINGERPRINT = hashlib.sha256(b"some program").digest()
SCENARIO = {
    "softwareFingerprints": [FINGERPRINT.hex()],
    "knobs": ["set.hwFpChallengeType=1"],
    "users": [
        {"alias": "carl", "password": "pw", "pid": "PID:1", "pcDna": TABLE.hex(),
         "card": {"id": "1", "type": 1, "codes": [["0001", "111111"]]},
         "certificates": [{"name": "Carl"}]},
        {"alias": "dora", "password": "pw", "pid": "PID:2", "card": {"id": "2", "type": 1, "codes": [["0001", "1"]]}},
    ],
}


class ScenarioTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.world = World(SCENARIO)
        cls.engine = Engine(cls.world)

    def client(self, *knobs, **kwargs):
        base = "https://127.0.0.1/" + "".join(k + "/" for k in knobs)
        return Client(self.world.client_settings(base), transport=EngineTransport(self.engine),
                      software_fingerprint=FINGERPRINT, **kwargs)

    def test_preset_table_answers_the_first_authenticator_challenge(self):
        client = self.client(pc_table=TABLE)
        client.handshake(10)
        self.assertEqual(client.password_stage("carl", "pw").uint(0xA9), 1)
        data = b"\x01\x02"
        numbers = self.world.users[0].certificates[0].issued.key.private_numbers()
        self.assertEqual(int.from_bytes(client.perform_rsa("pw", "111111", data), "big"),
                         pow(int.from_bytes(data, "big"), numbers.d, numbers.public_numbers.n))

    def test_only_the_named_software_fingerprint_is_accepted(self):
        client = self.client()
        client.software_fingerprint = hashlib.sha256(b"Kelvo test client").digest()
        client.handshake(10)
        with self.assertRaises(ServerAnswer):
            client.password_stage("carl", "pw")

    def test_each_accepted_fingerprint_is_tried_once(self):
        other = hashlib.sha256(b"another program").digest()
        with tempfile.TemporaryDirectory() as directory:
            world = World(SCENARIO)
            world.fingerprint_file = os.path.join(directory, "software-fingerprints")
            with open(world.fingerprint_file, "w") as f:
                f.write("".join(h.hex() + "\n" for h in (other, FINGERPRINT, other, other)))
            self.assertEqual(world.accepted_fingerprints(), [FINGERPRINT, other])

    def test_user_without_certificates(self):
        client = self.client()
        client.handshake(10)
        with self.assertRaises(ServerAnswer) as caught:
            client.password_stage("dora", "pw")
        self.assertEqual(caught.exception.message.text(0xA0), "OCES006")


if __name__ == "__main__":
    unittest.main()
