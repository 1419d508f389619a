"""The server's verdicts: ABANDON (0x6F) ends the session, RETRY (0x6E) asks the user to try again.

ABANDON: 0xA0 code text (always), 0xA1 info-screen code (optional), 0xA2 info-screen text (optional).
RETRY:   0xA0 info-screen code (optional).

TEXT_VERDICTS and NUMERIC_VERDICTS list what the client is to make of each verdict: the exception class
and its English what(); RETRY_VERDICTS the same for RETRY codes. Codes without a row are the client's
fallbacks (see fallback_*).
"""

from codec import ABANDON, RETRY, Message

LOCALIZED, PROTOCOL, WRONG_OTP, TOO_OLD = "LocalizedException", "ProtocolException", "WrongOtpException", "SoftwareTooOldException"


def abandon(code="SRV004", info=None, text=None):
    message = Message(ABANDON).add_text(0xA0, code)
    if info is not None:
        message.add_int(0xA1, info)
    if text is not None:
        message.add_text(0xA2, text)
    return message


def retry(info=None):
    message = Message(RETRY)
    if info is not None:
        message.add_int(0xA0, info)
    return message


TEXT_VERDICTS = {
    "SRV002": (LOCALIZED, "The authentication request could not be parsed by Torvi"),
    "SRV003": (LOCALIZED, "The time stamp of the authentication request was not within the allowed time span"),
    "SRV004": (LOCALIZED, "An unrecoverable error occurred server side"),
    "SRV006": (LOCALIZED, "Server was unable to resume the session with the user"),
    "SRV007": (LOCALIZED, "The user is using an obsolete version of Kelvo or Mobile applet."),
    "AUTH004": (LOCALIZED, "Password is temporarily locked"),
    "AUTH005": (LOCALIZED, "Password is permanently locked"),
    "AUTH006": (LOCALIZED, "The user has run out of OTP codes, and does not have a pending one"),
    "AUTH007": (LOCALIZED, "OTP Device password is revoked"),
    "AUTH008": (LOCALIZED, "OTP Device is pending, but no active pin is associated with it.. "),
    "AUTH010": (LOCALIZED, "The user answered an OTP challenge that was not the latest issued. The user was "
                           "probably trying to use the device in several sessions at once."),
    "AUTH012": (LOCALIZED, "The OTP challenge has expired."),
    "OCES001": (LOCALIZED, "The user has opted out of OCES, but is attempting to log in at an OCES service provider"),
    "OCES002": (LOCALIZED, "The user was not declared OCES-qualified, and thus does not have an OCES, but is "
                           "attempting to log in at an OCES service provider"),
    "OCES003": (LOCALIZED, "The user does not have OCES on this OTP device, but another of the user's devices has OCES."),
    "OCES004": (LOCALIZED, "The user is not OCES-qualified, eg. due to age or lack of a Danish CPR-number, and is "
                           "not able to obtain an OCES certificate at all"),
    "OCES005": (LOCALIZED, "A new certificate must be issued to complete the operation, but a technical error "
                           "occurred while doing so"),
    "OCES006": (LOCALIZED, "The user has only inaccessible or inactive keys on any of his devices"),
}

NUMERIC_VERDICTS = {
    12: (LOCALIZED, "Password locked temporarily for 8 hours."),
    14: (LOCALIZED, "Password locked permanently"),
    16: (LOCALIZED, "Password revoked due to too many failed OTP attempts"),
    18: (LOCALIZED, "PIN code is revoked"),
    20: (LOCALIZED, "OCES issuing error"),
    22: (TOO_OLD, "Software too old"),
    24: (LOCALIZED, "No active OTP cards"),
    26: (LOCALIZED, "No active OTP cards or TOTP tokens"),
    28: (LOCALIZED, "No OCES private key"),
    30: (LOCALIZED, "No OCES private key possible"),
    32: (LOCALIZED, "No MOCES"),
}

RETRY_VERDICTS = {
    0: (LOCALIZED, "Wrong user name or password"),   # WrongOtpException "Wrong otp" during the RSA stage
    9: (LOCALIZED, "Do not use CPR"),
    11: (LOCALIZED, "Password soon locked"),
    13: (LOCALIZED, "Password soon locked permanently"),
    15: (LOCALIZED, "Incorrect key"),
    17: (LOCALIZED, "You must login using your Kelvo"),
    19: (LOCALIZED, "Incorrect TOTP key"),
    21: (LOCALIZED, "Use pin"),
    23: (LOCALIZED, "Wrong Kelvo"),
}


def fallback_abandon_text(code):
    return (LOCALIZED, "Server failed with MESSAGE_TYPE_ABANDON response: %s (no info screen code)." % code)


def fallback_retry(code):
    return (LOCALIZED, "Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: %d." % code)


def expected_outcome(message, perform_rsa=False):
    """(exception class, what()) the client is to raise for a verdict; None for the numeric fallback,
    whose what() is a translated text."""
    if message.type == RETRY:
        if not message.has(0xA0):
            return (PROTOCOL, "Message type MESSAGE_TYPE_RETRY with no info screen code received.")
        code = message.uint(0xA0)
        if code == 0 and perform_rsa:
            return (WRONG_OTP, "Wrong otp")
        return RETRY_VERDICTS.get(code) or fallback_retry(code)
    message.value(0xA0)   # required in every ABANDON, even beside an info-screen code
    if message.has(0xA1):
        code = message.uint(0xA1)
        if code == 12 and message.get(0xA2):
            return (LOCALIZED, "Password locked temporarily until " + message.text(0xA2))
        return NUMERIC_VERDICTS.get(code, (PROTOCOL, None))
    code = message.text(0xA0)
    return TEXT_VERDICTS.get(code) or fallback_abandon_text(code)
