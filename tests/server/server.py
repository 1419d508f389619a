#!/usr/bin/python3
"""The test signature server: HTTPS on 127.0.0.1, one port per kind of server certificate.

    server.py --dir DIR [--scenario FILE] [--lifetime SECONDS] [--state FILE]
              [--software-fingerprint HEX]... [--software-file PATH]...

At start it makes its keys and certificates, writes into DIR the client configuration (Kelvo.ini), the
state (state.json) and the certificate and key files, prints "PORT <port of the good certificate>" as its
first line on standard output, serves until the lifetime ends (default 300 s) or SIGTERM, and exits 0.
"""

import argparse
import hashlib
import json
import logging
import os
import signal
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pki                       # noqa: E402
from protocol import COOKIE, Engine   # noqa: E402
from scenario import World       # noqa: E402

CERTIFICATE_KINDS = ("good", "expired", "wrongname", "v1", "untrusted")
MAX_BODY = 1 << 20
log = logging.getLogger("kelvo-test-server")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KelvoTestServer/1"

    def log_message(self, fmt, *args):
        log.debug("%s %s", self.address_string(), fmt % args)

    def do_GET(self):
        self._send(405, b"POST only\n", "text/plain")

    def do_POST(self):
        self.server.posts.count(unquote(self.path.split("?", 1)[0]))
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            self._send(413, b"too large\n", "text/plain")
            return
        body = self.rfile.read(length)
        if self.headers.get("Content-Type", "").split(";")[0].strip().lower() != "application/octet-stream":
            self._send(415, b"application/octet-stream only\n", "text/plain")
            return
        reply = self.server.engine.handle(self.path, body, self._session_cookie())
        if reply.fault == "close":
            self.close_connection = True
            self.connection.close()
            return
        if reply.fault == "stall":
            self.server.stopping.wait(reply.stall_seconds)
            self.close_connection = True
            return
        if reply.fault == "http500":
            self._send(500, b"internal error\n", "text/plain")
            return
        body = b"" if reply.fault == "empty" else reply.body
        cookie = "%s=%s; Path=/; HttpOnly" % (COOKIE, reply.session) if reply.session else None
        self._send(reply.status, body, "application/octet-stream", cookie)

    def _session_cookie(self):
        for header in self.headers.get_all("Cookie") or []:
            for part in header.split(";"):
                name, _, value = part.strip().partition("=")
                if name == COOKIE:
                    return value
        return None

    def _send(self, status, body, content_type, cookie=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if cookie:
            self.send_header("Set-Cookie", cookie)
        self.end_headers()
        self.wfile.write(body)


class PostCounter:
    """How many POSTs arrived for each request path (percent-decoded), kept in DIR/posts.json so that a test
    can check that each of its sends was exactly one request."""

    def __init__(self, path):
        self.path = path
        self.counts = {}
        self.lock = threading.Lock()

    def count(self, request_path):
        with self.lock:
            self.counts[request_path] = self.counts.get(request_path, 0) + 1
            temporary = self.path + ".tmp"
            write(temporary, json.dumps(self.counts, indent=1))
            os.replace(temporary, self.path)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, engine, context, stopping, posts):
        super().__init__(("127.0.0.1", 0), Handler)
        self.engine, self.stopping, self.posts = engine, stopping, posts
        self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        log.debug("connection from %s ended with an error", client_address, exc_info=True)


def write(path, data):
    mode = "w" if isinstance(data, str) else "wb"
    with open(path, mode) as f:
        f.write(data)


def tls_context(directory, kind, issued):
    cert_path = os.path.join(directory, "tls-%s.pem" % kind)
    key_path = os.path.join(directory, "tls-key.pem")
    write(cert_path, pki.x509_pem(issued.certificate))
    write(key_path, pki.private_pem(issued.key))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert_path, key_path)
    return context


def client_ini(world, url):
    """The client's settings in the INI form its settings class reads (keys under [General])."""
    return "[General]\n" + "".join("%s=%s\n" % kv for kv in world.client_settings(url).items())


def write_files(directory, world, ports):
    os.makedirs(directory, exist_ok=True)
    url = "https://%s:%d/" % (pki.SERVER_HOST, ports["good"])
    write(os.path.join(directory, "Kelvo.ini"), client_ini(world, url))
    write(os.path.join(directory, "root.der"), world.root.der)
    write(os.path.join(directory, "root.pem"), pki.x509_pem(world.root.certificate))
    write(os.path.join(directory, "intermediate.der"), world.intermediate.der)
    write(os.path.join(directory, "untrusted-root.der"), world.untrusted_root.der)
    users = []
    for u_index, user in enumerate(world.users):
        certificates = []
        for c_index, certificate in enumerate(user.certificates):
            stem = "user%d-cert%d" % (u_index, c_index)
            write(os.path.join(directory, stem + ".der"), certificate.der)
            write(os.path.join(directory, stem + "-key.pem"), pki.private_pem(certificate.issued.key))
            certificates.append({"der": stem + ".der", "key": stem + "-key.pem", "id": certificate.id.hex(),
                                 "state": certificate.state})
        users.append({"alias": user.alias, "kelvoNumber": user.kelvo_number, "cpr": user.cpr,
                      "password": user.password, "pin": user.pin, "pid": user.pid, "card": user.card,
                      "phoneCode": user.phone_code, "certificates": certificates})
    state = {
        "pid": os.getpid(),
        "port": ports["good"],
        "ports": ports,
        "url": url,
        "urls": {kind: "https://%s:%d/" % (pki.SERVER_HOST, port) for kind, port in ports.items()},
        "ini": os.path.join(directory, "Kelvo.ini"),
        "dir": directory,
        "softwareFingerprints": [f.hex() for f in world.software_fingerprints],
        "softwareFingerprintFile": world.fingerprint_file,
        "users": users,
    }
    text = json.dumps(state, indent=2)
    write(os.path.join(directory, "state.json"), text)
    return state, text


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dir", required=True, help="directory for the configuration, state and certificates")
    parser.add_argument("--scenario", help="JSON scenario (users, cards, knobs); the built-in one otherwise")
    parser.add_argument("--lifetime", type=float, default=300.0, help="seconds until the server stops by itself")
    parser.add_argument("--state", help="also write the state JSON to this file, last, once serving")
    parser.add_argument("--software-fingerprint", action="append", default=[], help="accepted fingerprint (hex)")
    parser.add_argument("--software-file", action="append", default=[], help="accept SHA-256 of this file")
    parser.add_argument("--kinds", default=",".join(CERTIFICATE_KINDS), help="server certificate kinds to serve")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args(argv)
    args.dir = os.path.abspath(args.dir)
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.INFO, stream=sys.stderr,
                        format="%(asctime)s %(levelname)s %(message)s")

    world = World.from_file(args.scenario) if args.scenario else World()
    world.software_fingerprints += [bytes.fromhex(h) for h in args.software_fingerprint]
    for path in args.software_file:
        with open(path, "rb") as f:
            world.software_fingerprints.append(hashlib.sha256(f.read()).digest())

    world.fingerprint_file = os.path.join(args.dir, "software-fingerprints")
    engine = Engine(world)
    stopping = threading.Event()
    os.makedirs(args.dir, exist_ok=True)
    # Each server starts from an empty list of added fingerprints and no requests counted, whatever an earlier
    # one in the same directory was given.
    posts_file = os.path.join(args.dir, "posts.json")
    for stale in (world.fingerprint_file, posts_file):
        if os.path.exists(stale):
            os.remove(stale)
    certificates = pki.tls_server_certificates(world.root, world.untrusted_root)
    posts = PostCounter(posts_file)
    servers = {}
    for kind in args.kinds.split(","):
        servers[kind] = Server(engine, tls_context(args.dir, kind, certificates[kind]), stopping, posts)
    ports = {kind: s.server_address[1] for kind, s in servers.items()}
    state, text = write_files(args.dir, world, ports)

    for s in servers.values():
        threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    signal.signal(signal.SIGINT, lambda *_: stopping.set())
    if args.state:
        temporary = args.state + ".tmp"
        write(temporary, text)
        os.replace(temporary, args.state)
    print("PORT %d" % ports.get("good", next(iter(ports.values()))), flush=True)
    log.info("serving on %s for %.0f s", ", ".join("%s=%d" % kv for kv in ports.items()), args.lifetime)

    deadline = time.monotonic() + args.lifetime
    while not stopping.is_set() and time.monotonic() < deadline:
        stopping.wait(min(1.0, max(0.0, deadline - time.monotonic())))
    stopping.set()
    for s in servers.values():
        s.shutdown()
        s.server_close()
    log.info("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
