#pragma once
// The message types of the long-term protocol: the first four bytes of a message in clear (little-endian), or
// the type field inside an envelope.

enum MessageType {
    M1 = 0x65, // handshake request, in clear
    M2 = 0x66, // handshake answer, in clear
    M3 = 0x67, // stage-3 request: in clear, carrying an envelope whose inner type is M3 too
    M4 = 0x68, // stage-3 answer, and the answer to a wrong one-time code; in an envelope
    M5 = 0x69, // stage-5 request, in an envelope
    M6 = 0x6A, // final answer (certificates or RSA result), in an envelope
    MESSAGE_TYPE_RETRY = 0x6E,
    MESSAGE_TYPE_ABANDON = 0x6F,
    MESSAGE_TYPE_TRIGGER_IVR = 0x70,
    MESSAGE_TYPE_IVR_STATUS = 0x71,
    MESSAGE_TYPE_ENCRYPTED = 0x80, // the first word of every envelope, never a payload type
};
