"""Answers the C++ cross-checks with the independent test server's modules (tests/server).

Reads one JSON request per line from standard input and writes one JSON answer per line. Bytes travel as
hexadecimal text. A refusal is answered as {"error": text}.
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))

import answers  # noqa: E402
import codec  # noqa: E402
import credentials  # noqa: E402
import envelope  # noqa: E402
import pki  # noqa: E402
import srp  # noqa: E402


def b(text):
    return bytes.fromhex(text)


def decode(r):
    message = codec.parse(b(r["data"]))
    return {"type": message.type,
            "elements": [[tag, universal, value.hex()] for tag, universal, value in message.elements]}


def encode(r):
    message = codec.Message(r["type"], [(tag, universal, b(value)) for tag, universal, value in r["elements"]])
    return {"data": message.encode().hex()}


def seal(r):
    return {"data": envelope.seal(r["type"], r["seq"], b(r["payload"]), b(r["iv"]), b(r["key"])).hex()}


def open_(r):
    type_, payload = envelope.open_envelope(b(r["data"]), r["seq"], b(r["key"]))
    return {"type": type_, "payload": payload.hex()}


def open_sole(r):
    type_, data = envelope.open_sole_control(b(r["data"]), b(r["key"]))
    return {"type": type_, "data": data.hex()}


def credential(r):
    c = credentials.from_user_input(r["user"], r["secret"])
    return {"user": c.user_id, "type": c.type, "hash": c.hash.hex()}


def sole_control(r):
    return {"hash": credentials.sole_control(r["pid"], r["secret"]).hash.hex()}


def password_change(r):
    return {"blob": credentials.for_password_change(r["cpr"], r["kelvo"], r["pid"], r["alias"], r["pidPassword"],
                                                    r["password"]).hex()}


def srp_of(r):
    return srp.Srp.protocol(b(r["n"]), b(r["g"]))


def srp_step1(r):
    s = srp_of(r)
    a, a_pub = s.step1()
    return {"a": hex(a)[2:], "A": s.to_bytes(a_pub).hex()}


def srp_step3(r):
    s = srp_of(r)
    secret = s.step3(int(r["a"], 16), int(r["A"], 16), int(r["B"], 16), b(r["data"]))
    return {"S": s.to_bytes(secret).hex(), "key": srp.session_key(s, secret).hex()}


def decode_chains(r):
    return {"chains": [[state, [c.hex() for c in certificates]] for state, certificates in pki.decode_chains(b(r["data"]))]}


def encode_chains(r):
    return {"data": pki.encode_chains([(state, [b(c) for c in certs]) for state, certs in r["chains"]]).hex()}


def verdict(r):
    kind, what = answers.expected_outcome(codec.parse(b(r["data"])), r["performRsa"])
    return {"kind": kind, "what": what}


HANDLERS = {
    "verdict": verdict,
    "decode": decode, "encode": encode, "seal": seal, "open": open_, "open_sole": open_sole,
    "credential": credential, "sole_control": sole_control, "password_change": password_change,
    "srp_step1": srp_step1, "srp_step3": srp_step3, "decode_chains": decode_chains, "encode_chains": encode_chains,
}


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        request = json.loads(line)
        try:
            answer = HANDLERS[request["op"]](request)
        except Exception as e:  # every refusal is reported to the C++ side, which decides
            answer = {"error": str(e) or type(e).__name__}
        sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
