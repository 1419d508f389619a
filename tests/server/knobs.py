"""Knobs: per-request switches for verdicts, faults and answer fields, carried in the request path.

The client resolves every endpoint against its configured server address, so a test that sets the address
to https://127.0.0.1:PORT/<knob>/<knob>/ sends every request of its sessions with those knobs. Each knob is
one path segment "name=value" (percent-encoded where needed); the last segment is the endpoint. Endpoints:
auth2, auth2stage3, auth2stage5, TriggerIvr.

    fault.<endpoint>=<kind>            kinds: http500 empty close stall wrongtype badmac wrongseq missing
                                       azero brokenchain wrongkey shortmask
    abandon.<endpoint>=<code>[,<info>[,<text>]]   ABANDON with 0xA0 code, optional 0xA1 info, 0xA2 text
    retry.<endpoint>=[<info>]          RETRY, with 0xA0 info unless empty
    clear=1                            verdicts at the encrypted stages go in clear, not in an envelope
    set.<user setting>=<value>         overrides a user setting of the scenario (JSON value or text),
                                       e.g. set.hwFpChallengeType=2, set.runningLowOnOtp=false
    ivr=<status>                       status of the telephone-call answer (default 1; -1 gives 00 FF FF FF FF)
    wrongotp=retry                     a wrong one-time code is answered with RETRY 0 instead of a new M4
    order=<i>,<j>,<k>                  order of each downloaded chain, indices into (user, intermediate, root)
    stall=<seconds>                    how long a stall lasts (default 60)
    newversion=<address>               the handshake answer names a newer version at this address
    chainsizes=<n>,<n>,...             the download answer keeps this many chains, each cut to n certificates
                                       (empty: no chain)

The close fault reads the request before it closes the connection: at the encrypted stages the request's
sequence number is spent (not the answer's), as for a server that lost the connection after reading.

A verdict or fault value may end in "*<n>": it then applies to the first n requests of its endpoint only,
counted per session (for auth2, per distinct knob path, since each handshake starts a new session).
"""

import json
import threading
from urllib.parse import unquote

ENDPOINTS = ("auth2", "auth2stage3", "auth2stage5", "TriggerIvr")
FAULTS = ("http500", "empty", "close", "stall", "wrongtype", "badmac", "wrongseq", "missing", "azero",
          "brokenchain", "wrongkey", "shortmask")


class KnobError(ValueError):
    pass


def _json_or_text(value):
    try:
        return json.loads(value)
    except ValueError:
        return value


class Knobs:
    def __init__(self, texts=()):
        self.faults = {}       # endpoint -> (kind, times)
        self.verdicts = {}     # endpoint -> (("abandon", code, info, text) | ("retry", info), times)
        self.settings = {}
        self.clear = False
        self.ivr_status = 1
        self.wrong_otp_retry = False
        self.order = (0, 1, 2)
        self.stall_seconds = 60.0
        self.new_version_url = None
        self.chain_sizes = None
        self.key = "/".join(texts)
        for text in texts:
            self._add(text)

    @classmethod
    def from_path(cls, path, defaults=()):
        """(endpoint, knobs) of a request path."""
        segments = [unquote(s) for s in path.split("?", 1)[0].split("/") if s]
        if not segments or segments[-1] not in ENDPOINTS:
            raise KnobError("unknown endpoint in %r" % path)
        return segments[-1], cls(list(defaults) + segments[:-1])

    def _add(self, text):
        name, sep, value = text.partition("=")
        if not sep:
            raise KnobError("knob without value: %r" % text)
        times = None
        if name.startswith(("fault.", "abandon.", "retry.")) and "*" in value:
            value, _, count = value.rpartition("*")
            times = int(count)
        head, _, endpoint = name.partition(".")
        if head in ("fault", "abandon", "retry") and endpoint not in ENDPOINTS:
            raise KnobError("unknown endpoint in knob %r" % text)
        if head == "fault":
            if value not in FAULTS:
                raise KnobError("unknown fault %r" % value)
            self.faults[endpoint] = (value, times)
        elif head == "abandon":
            parts = value.split(",", 2)
            info = int(parts[1]) if len(parts) > 1 and parts[1] != "" else None
            self.verdicts[endpoint] = (("abandon", parts[0], info, parts[2] if len(parts) > 2 else None), times)
        elif head == "retry":
            self.verdicts[endpoint] = (("retry", int(value) if value else None), times)
        elif head == "set":
            self.settings[endpoint] = _json_or_text(value)
        elif name == "clear":
            self.clear = value not in ("0", "false")
        elif name == "ivr":
            self.ivr_status = int(value) & 0xFFFFFFFF
        elif name == "wrongotp":
            self.wrong_otp_retry = value == "retry"
        elif name == "order":
            self.order = tuple(int(i) for i in value.split(","))
            if sorted(self.order) != [0, 1, 2]:
                raise KnobError("order must be a permutation of 0,1,2")
        elif name == "stall":
            self.stall_seconds = float(value)
        elif name == "newversion":
            self.new_version_url = value
        elif name == "chainsizes":
            self.chain_sizes = [int(n) for n in value.split(",")] if value else []
        elif name == "tag":
            pass   # only makes a knob path distinct
        else:
            raise KnobError("unknown knob %r" % text)


class Counter:
    """How often each knob of each endpoint has fired, so "*n" knobs stop after n requests."""

    def __init__(self):
        self._counts = {}
        self._lock = threading.Lock()

    def fire(self, key, times):
        """Whether a knob limited to times (None: always) fires now; counts the firing."""
        with self._lock:
            count = self._counts.get(key, 0)
            if times is not None and count >= times:
                return False
            self._counts[key] = count + 1
            return True
