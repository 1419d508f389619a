#!/usr/bin/python3
"""A loopback HTTP CONNECT proxy for the transport tests: tunnels to 127.0.0.1 only, counts the tunnels it
opened, and stops by itself after its lifetime.

    connect_proxy.py [--lifetime SECONDS] [--log FILE]

Prints "PORT <n>" as its first line. Each tunnel it opens is appended to the log file as "host:port".
"""

import argparse
import select
import socket
import socketserver
import sys
import threading

ALLOWED_HOSTS = ("127.0.0.1", "localhost")


class Tunnel(socketserver.StreamRequestHandler):
    def handle(self):
        request = self.rfile.readline(4096).decode("latin-1").split()
        while self.rfile.readline(4096) not in (b"\r\n", b"\n", b""):
            pass
        if len(request) != 3 or request[0] != "CONNECT":
            self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        host, _, port = request[1].rpartition(":")
        if host not in ALLOWED_HOSTS or not port.isdigit():
            self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        try:
            upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
        except OSError:
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        self.server.record("%s:%s" % (host, port))
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()
        self.relay(self.connection, upstream)

    def relay(self, client, upstream):
        with upstream:
            sockets = [client, upstream]
            while not self.server.stopping.is_set():
                readable, _, _ = select.select(sockets, [], [], 0.5)
                for s in readable:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is client else client).sendall(data)


class Proxy(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def __init__(self, log_path=None):
        super().__init__(("127.0.0.1", 0), Tunnel)
        self.stopping = threading.Event()
        self.tunnels = []
        self.log_path = log_path
        self._lock = threading.Lock()

    def record(self, target):
        with self._lock:
            self.tunnels.append(target)
            if self.log_path:
                with open(self.log_path, "a") as f:
                    f.write(target + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lifetime", type=float, default=300.0)
    parser.add_argument("--log")
    args = parser.parse_args()
    proxy = Proxy(args.log)
    threading.Thread(target=proxy.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
    print("PORT %d" % proxy.server_address[1], flush=True)
    try:
        proxy.stopping.wait(args.lifetime)
    except KeyboardInterrupt:
        pass
    proxy.stopping.set()
    proxy.shutdown()
    proxy.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
