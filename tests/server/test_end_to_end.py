"""The server over real HTTPS, started and stopped by the fixture launcher as CTest does."""

import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from cryptography import x509

import pki
from client import Client, ServerAnswer, WrongCode

HERE = os.path.dirname(os.path.abspath(__file__))
LAUNCHER = os.path.join(HERE, "run_server.py")
DATA = b"\x00\x01" + b"\xff" * 200 + b"\x00" + b"digest"


def launch(directory, *server_args):
    return subprocess.run([sys.executable, LAUNCHER, "start", "--dir", directory] + list(server_args),
                          capture_output=True, text=True, timeout=90)


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="kelvo-server-")
        cls.dir = cls.temp.name
        started = launch(cls.dir, "--lifetime", "120")
        if started.returncode != 0:
            raise RuntimeError("server did not start: " + started.stderr)
        cls.port = int(started.stdout.split()[1])
        with open(os.path.join(cls.dir, "state.json")) as f:
            cls.state = json.load(f)
        cls.anna = cls.state["users"][0]

    @classmethod
    def tearDownClass(cls):
        subprocess.run([sys.executable, LAUNCHER, "stop", "--dir", cls.dir], timeout=30)
        cls.temp.cleanup()

    def client(self, *knobs, **kwargs):
        return Client(self.state["ini"], base_url=self.state["url"] + "".join(k + "/" for k in knobs), **kwargs)

    def key_of(self, certificate):
        from cryptography.hazmat.primitives.serialization import load_pem_private_key
        with open(os.path.join(self.dir, certificate["key"]), "rb") as f:
            return load_pem_private_key(f.read(), None)

    def test_state_and_configuration(self):
        self.assertEqual(self.state["port"], self.port)
        self.assertEqual(set(self.state["ports"]), {"good", "expired", "wrongname", "v1", "untrusted"})
        with open(self.state["ini"]) as f:
            ini = f.read()
        self.assertTrue(ini.startswith("[General]\nServerUrl=https://127.0.0.1:%d/\n" % self.port))
        for key in ("ServerOuterPublicKey", "ServerInnerPublicKey", "SrpModulus", "hParams", "sigParams", "paramCert",
                    "sslRootCert"):
            self.assertIn("\n%s=" % key, ini)

    def test_rsa_operation_over_https(self):
        client = self.client()
        client.handshake(10)
        certificate = self.anna["certificates"][1]
        client.password_stage("anna", "hemmelig1", bytes.fromhex(certificate["id"]))
        with self.assertRaises(WrongCode):
            client.perform_rsa("hemmelig1", "999999", DATA)
        code = dict(self.anna["card"]["codes"])[client.m4.text(0xA3)]
        result = client.perform_rsa("hemmelig1", code, DATA)
        numbers = self.key_of(certificate).private_numbers()
        self.assertEqual(int.from_bytes(result, "big"),
                         pow(int.from_bytes(DATA, "big"), numbers.d, numbers.public_numbers.n))

    def test_download_over_https_with_wrong_password_first(self):
        client = self.client()
        client.handshake(6)
        with self.assertRaises(ServerAnswer):
            client.get_certificates("987654321", "forkert")
        chains = pki.decode_chains(client.get_certificates("987654321", "hemmelig1"))
        self.assertEqual(len(chains), 2)
        root = x509.load_der_x509_certificate(chains[0][1][2])
        self.assertEqual(root.subject, root.issuer)

    def test_fingerprints_added_while_running(self):
        fingerprint = os.urandom(32)
        client = self.client(software_fingerprint=fingerprint)
        client.handshake(10)
        with self.assertRaises(ServerAnswer):
            client.password_stage("anna", "hemmelig1")
        with open(self.state["softwareFingerprintFile"], "a") as f:
            f.write(fingerprint.hex() + "\n")
        client.password_stage("anna", "hemmelig1")

    def test_cookies_keep_sessions_apart(self):
        first, second = self.client(), self.client()
        first.handshake(10)
        second.handshake(10)
        first.password_stage("anna", "hemmelig1")
        with self.assertRaises(ServerAnswer) as caught:   # bo's wrong password does not touch anna's session
            second.password_stage("bo", "hemmelig1")
        self.assertEqual(caught.exception.message.uint(0xA0), 0)
        first.perform_rsa("hemmelig1", dict(self.anna["card"]["codes"])[first.m4.text(0xA3)], DATA)

    def test_transport_faults(self):
        for fault, failure in [("http500", urllib.error.HTTPError), ("empty", ConnectionError),
                               ("close", (urllib.error.URLError, ConnectionError, OSError))]:
            for endpoint in ("auth2", "auth2stage3"):
                with self.subTest(fault=fault, endpoint=endpoint):
                    client = self.client("fault.%s=%s" % (endpoint, fault))
                    with self.assertRaises(failure):
                        client.handshake(10)
                        client.password_stage("anna", "hemmelig1")

    def test_stall_outlasts_the_client(self):
        client = self.client("stall=3", "fault.auth2=stall", timeout=0.5)
        started = time.monotonic()
        with self.assertRaises((socket.timeout, urllib.error.URLError, TimeoutError)):
            client.handshake(10)
        self.assertLess(time.monotonic() - started, 2.5)
        self.client().handshake(10)   # the server still serves others meanwhile

    def test_unknown_endpoint_and_content_type(self):
        with self.assertRaises(urllib.error.HTTPError) as caught:
            self.client().post("nothing", b"\x65\0\0\0\x30\0")
        self.assertEqual(caught.exception.code, 404)
        request = urllib.request.Request(self.state["url"] + "auth2", data=b"\x65\0\0\0\x30\0",
                                         headers={"Content-Type": "text/plain"})
        with self.assertRaises(urllib.error.HTTPError) as caught:
            self.client().opener().open(request, timeout=5)
        self.assertEqual(caught.exception.code, 415)

    def test_through_a_connect_proxy(self):
        import threading
        from connect_proxy import Proxy
        proxy = Proxy()
        threading.Thread(target=proxy.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
        try:
            client = self.client()
            client.https_handlers = [urllib.request.ProxyHandler({"https": "http://127.0.0.1:%d" % proxy.server_address[1]})]
            client.handshake(10)
            client.password_stage("anna", "hemmelig1")
            self.assertEqual(proxy.tunnels, ["127.0.0.1:%d" % self.port] * 2)   # a tunnel per request
            with socket.create_connection(proxy.server_address, timeout=5) as raw:
                raw.sendall(b"CONNECT example.com:443 HTTP/1.1\r\n\r\n")
                self.assertTrue(raw.recv(100).startswith(b"HTTP/1.1 403"))
        finally:
            proxy.stopping.set()
            proxy.shutdown()
            proxy.server_close()

    def peer(self, kind, verify):
        context = ssl.create_default_context(cafile=os.path.join(self.dir, "root.pem"))
        context.check_hostname = verify
        if not verify:
            context.verify_mode = ssl.CERT_NONE
        with socket.create_connection(("127.0.0.1", self.state["ports"][kind]), timeout=5) as raw:
            with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                return x509.load_der_x509_certificate(tls.getpeercert(binary_form=True)), tls.version()

    def test_certificate_kinds(self):
        certificate, version = self.peer("good", True)
        self.assertIn(version, ("TLSv1.2", "TLSv1.3"))
        for kind in ("expired", "wrongname", "untrusted"):
            with self.subTest(kind=kind):
                with self.assertRaises(ssl.SSLCertVerificationError):
                    self.peer(kind, True)
        self.assertEqual(self.peer("v1", False)[0].version, x509.Version.v1)
        self.assertLess(self.peer("expired", False)[0].not_valid_after, pki.now())


class LifetimeTest(unittest.TestCase):
    def test_server_stops_by_itself(self):
        with tempfile.TemporaryDirectory(prefix="kelvo-server-") as directory:
            started = launch(directory, "--lifetime", "1", "--kinds", "good")
            self.assertEqual(started.returncode, 0, started.stderr)
            with open(os.path.join(directory, "server.pid")) as f:
                pid = int(f.read())
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and os.path.exists("/proc/%d" % pid):
                with open("/proc/%d/stat" % pid) as f:
                    if f.read().split(")")[-1].split()[0] == "Z":
                        break
                time.sleep(0.1)
            self.assertLess(time.monotonic(), deadline)
            self.assertEqual(subprocess.run([sys.executable, LAUNCHER, "stop", "--dir", directory]).returncode, 0)

    def test_a_server_starts_without_what_an_earlier_one_in_its_directory_was_given(self):
        earlier = os.urandom(32)
        with tempfile.TemporaryDirectory(prefix="kelvo-server-") as directory:
            with open(os.path.join(directory, "software-fingerprints"), "w") as f:
                f.write(earlier.hex() + "\n")
            with open(os.path.join(directory, "posts.json"), "w") as f:
                f.write('{"/auth2": 7}')
            started = launch(directory, "--lifetime", "60", "--kinds", "good")
            self.assertEqual(started.returncode, 0, started.stderr)
            try:
                self.assertFalse(os.path.exists(os.path.join(directory, "posts.json")))
                with open(os.path.join(directory, "state.json")) as f:
                    state = json.load(f)
                client = Client(state["ini"], base_url=state["url"], software_fingerprint=earlier)
                client.handshake(10)
                with self.assertRaises(ServerAnswer):
                    client.password_stage("anna", "hemmelig1")
            finally:
                subprocess.run([sys.executable, LAUNCHER, "stop", "--dir", directory], timeout=30)


if __name__ == "__main__":
    unittest.main()
