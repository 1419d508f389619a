"""SRP-6a arithmetic of the protocol's two key agreements.

Roles are swapped against the usual SRP story: the client answers as the verifier (it derives v from the
password data, draws b and sends B), so the server plays the user: it draws a, sends A = g^a and computes
S = (B - k*g^x)^(a + u*x) with x = H(password data) and u = H(A || B).

Numbers are hashed in their minimal two's-complement form (a 00 byte in front when the top bit is set) in
the protocol's own variant, and in their plain minimal form in the standard variant; neither pads to the
length of the modulus.
"""

import hashlib
import os

from codec import plain_bytes, unsigned_integer_bytes


class SrpError(ValueError):
    """A public value that is 0 modulo N."""


class Srp:
    def __init__(self, n, g, k, hash_name="sha256", twos_complement=True):
        self.n = n
        self.g = g % n
        self.k = k % n
        self.hash_name = hash_name
        self.twos_complement = twos_complement

    @classmethod
    def protocol(cls, n_bytes, g_bytes=b"\x02", hash_name="sha256"):
        """The protocol's variant: k = H(c2(N) || c2(g)), numbers hashed in two's-complement form."""
        n = int.from_bytes(n_bytes, "big")
        g = int.from_bytes(g_bytes, "big")
        k = int.from_bytes(hashlib.new(hash_name, unsigned_integer_bytes(n) + unsigned_integer_bytes(g)).digest(), "big")
        return cls(n, g, k, hash_name, True)

    @classmethod
    def standard(cls, n_bytes, g_bytes, hash_name="sha1"):
        """RFC 5054: k = H(N || PAD(g)), numbers hashed in plain form."""
        if len(g_bytes) > len(n_bytes):
            raise SrpError("Data too long for padding")
        k = int.from_bytes(hashlib.new(hash_name, bytes(n_bytes) + bytes(g_bytes).rjust(len(n_bytes), b"\x00")).digest(), "big")
        return cls(int.from_bytes(n_bytes, "big"), int.from_bytes(g_bytes, "big"), k, hash_name, False)

    # --- helpers ----------------------------------------------------------------------------------
    def to_bytes(self, value):
        return unsigned_integer_bytes(value) if self.twos_complement else plain_bytes(value)

    def hash_number(self, *parts):
        return int.from_bytes(hashlib.new(self.hash_name, b"".join(parts)).digest(), "big")

    def u(self, a_pub, b_pub):
        return self.hash_number(self.to_bytes(a_pub), self.to_bytes(b_pub))

    def verifier(self, data):
        return pow(self.g, self.hash_number(bytes(data)), self.n)

    @staticmethod
    def random_secret():
        return int.from_bytes(os.urandom(32), "big")

    # --- the user's side, played by the server ----------------------------------------------------
    def step1(self, a=None):
        """(a, A) with A = g^a mod N."""
        a = self.random_secret() if a is None else a
        return a, pow(self.g, a, self.n)

    def step3(self, a, a_pub, b_pub, data):
        """S of the user's side; refuses B = 0 mod N."""
        b_pub %= self.n
        if b_pub == 0:
            raise SrpError("B must not be equal to 0 mod N")
        x = self.hash_number(bytes(data))
        u = self.u(a_pub % self.n, b_pub)
        base = (b_pub - self.k * pow(self.g, x, self.n)) % self.n
        return pow(base, (a + u * x) % self.n, self.n)

    # --- the verifier's side, the client's part (used by the self-test client) --------------------
    def step2(self, a_pub, data, b=None):
        """(B, S) answering A; refuses A = 0 mod N."""
        a_pub %= self.n
        if a_pub == 0:
            raise SrpError("A must not be equal to 0 mod N")
        v = self.verifier(data)
        b = self.random_secret() if b is None else b
        b_pub = (self.k * v + pow(self.g, b, self.n)) % self.n
        u = self.u(a_pub, b_pub)
        return b_pub, pow(a_pub * pow(v, u, self.n) % self.n, b, self.n)


def session_key(srp, secret):
    """The protocol keeps SHA-256 of the secret's bytes (in the object's form) as its session key."""
    return hashlib.sha256(srp.to_bytes(secret)).digest()
