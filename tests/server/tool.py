#!/usr/bin/python3
"""The server's building blocks on the command line, for differential tests of the client: every command
prints one JSON object on standard output; a refusal prints {"error": text} and exits 1. Bytes are hex.

    message-decode HEX                      {"type", "elements": [[tag, universal tag, value], ...]}
    message-encode TYPE [TAG:i:HEX | TAG:o:HEX]...   {"message"}  (i INTEGER, o OCTET STRING; tags in hex)
    envelope-seal TYPE SEQ PAYLOAD IV KEY   {"envelope"}
    envelope-open ENVELOPE SEQ KEY          {"type", "payload"}
    sole-control-open BLOCK KEY             {"type", "data"}
    credential USER-ID SECRET               {"userId", "type", "hash"}   (texts as UTF-8 arguments)
    sole-control-hash PID PASSWORD          {"hash"}
    srp-step1 MODULUS                       {"a", "A"}
    srp-step3 MODULUS a A B DATA            {"S", "key"}   (key = SHA-256 of S's two's-complement bytes)
    srp-step2 MODULUS A DATA                {"B", "S", "key"}   (the client's side, for cross-checks)
    pcfp-identifiers TABLE                  {"identifiers"}
    pcfp-authenticator TABLE MASK SALT      {"authenticator"}   (mask in decimal or 0x-hex)
    pcfp-enroll TABLE IV                    {"enrolment"}
    pcfp-open ENROLMENT IV                  {"table"}
    chains-decode HEX                       {"chains": [[state, [certificate, ...]], ...]}
    verdict-outcome HEX [perform-rsa]       {"exception", "what"} the client is to raise for a verdict
                                            (what is null for the translated numeric fallback)
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import answers          # noqa: E402
import credentials      # noqa: E402
import envelope         # noqa: E402
import pcfingerprint    # noqa: E402
import pki              # noqa: E402
from codec import INTEGER, OCTET_STRING, Message, parse   # noqa: E402
from srp import Srp, session_key   # noqa: E402


def b(text):
    return bytes.fromhex(text)


def number(text):
    return int(text, 0)


def message_encode(type_, *elements):
    message = Message(number(type_))
    for element in elements:
        tag, kind, value = element.split(":")
        message.elements.append((int(tag, 16), INTEGER if kind == "i" else OCTET_STRING, b(value)))
    return {"message": message.encode().hex()}


def message_decode(data):
    message = parse(b(data))
    return {"type": message.type, "elements": [[t, u, v.hex()] for t, u, v in message.elements]}


def srp_step3(modulus, a, a_pub, b_pub, data):
    srp = Srp.protocol(b(modulus))
    secret = srp.step3(int(a, 16), int(a_pub, 16), int(b_pub, 16), b(data))
    return {"S": srp.to_bytes(secret).hex(), "key": session_key(srp, secret).hex()}


def srp_step2(modulus, a_pub, data):
    srp = Srp.protocol(b(modulus))
    b_pub, secret = srp.step2(int(a_pub, 16), b(data))
    return {"B": srp.to_bytes(b_pub).hex(), "S": srp.to_bytes(secret).hex(), "key": session_key(srp, secret).hex()}


def srp_step1(modulus):
    srp = Srp.protocol(b(modulus))
    a, a_pub = srp.step1()
    return {"a": srp.to_bytes(a).hex(), "A": srp.to_bytes(a_pub).hex()}


def envelope_open(data, sequence, key):
    type_, payload = envelope.open_envelope(b(data), number(sequence), b(key))
    return {"type": type_, "payload": payload.hex()}


def sole_control_open(block, key):
    type_, data = envelope.open_sole_control(b(block), b(key))
    return {"type": type_, "data": data.hex()}


def verdict_outcome(data, operation=""):
    exception, what = answers.expected_outcome(parse(b(data)), perform_rsa=operation == "perform-rsa")
    return {"exception": exception, "what": what}


def credential(user_id, secret):
    c = credentials.from_user_input(user_id, secret)
    return {"userId": c.user_id, "type": c.type, "hash": c.hash.hex()}


COMMANDS = {
    "message-decode": message_decode,
    "message-encode": message_encode,
    "envelope-seal": lambda t, s, p, iv, k: {"envelope": envelope.seal(number(t), number(s), b(p), b(iv), b(k)).hex()},
    "envelope-open": envelope_open,
    "sole-control-open": sole_control_open,
    "credential": credential,
    "sole-control-hash": lambda pid, pw: {"hash": credentials.sole_control(pid, pw).hash.hex()},
    "srp-step1": srp_step1,
    "srp-step2": srp_step2,
    "srp-step3": srp_step3,
    "pcfp-identifiers": lambda t: {"identifiers": pcfingerprint.identifiers(b(t)).hex()},
    "pcfp-authenticator": lambda t, m, s: {"authenticator": pcfingerprint.authenticator(b(t), number(m), b(s)).hex()},
    "pcfp-enroll": lambda t, iv: {"enrolment": pcfingerprint.enroll(b(t), b(iv)).hex()},
    "pcfp-open": lambda e, iv: {"table": pcfingerprint.open_enrolment(b(e), b(iv)).hex()},
    "verdict-outcome": verdict_outcome,
    "chains-decode": lambda d: {"chains": [[s, [c.hex() for c in certs]] for s, certs in pki.decode_chains(b(d))]},
}


def main(argv):
    if len(argv) < 2 or argv[1] not in COMMANDS:
        sys.stderr.write(__doc__)
        return 2
    try:
        result = COMMANDS[argv[1]](*argv[2:])
    except TypeError as e:
        sys.stderr.write("%s\n" % e)
        return 2
    except (ValueError, KeyError) as e:
        print(json.dumps({"error": str(e).strip("'\"")}))
        return 1
    print(json.dumps(result, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
