#pragma once
// The checks that every answer of the signature server passes: the expected message, or a verdict that ends
// the session (ABANDON) or asks the user to try again (RETRY), each turned into one of the protocol's
// exceptions with the Danish text for the user. They depend on the answer alone, so the long-term protocol
// calls them without giving them any of its state.

#include "cpp_modules/ByteArray.h"
#include "protocol/MessageType.h"

class Message;

// The operation that is running; only OPERATION_PERFORM_RSA changes an outcome (RETRY 0 means a wrong code).
enum Operation {
    OPERATION_HANDSHAKE = 0,
    OPERATION_GET_CERTIFICATES = 1,
    OPERATION_PREPARE_FOR_RSA = 2,
    OPERATION_PERFORM_RSA = 3,
    OPERATION_ACTIVATE_USER = 4,
    OPERATION_TRIGGER_IVR = 5,
};

class ServerAnswers {
public:
    // Returns when the message has the expected type. A verdict is reported by its own exception, even when
    // expected names a verdict type; any other type gives ProtocolException "Expected message type E, got A".
    static void TestForExpectedResponse(Message const& message, MessageType expected, Operation operation);
    // The same on an unparsed answer: when its first word is the expected type nothing is parsed; otherwise
    // the answer is parsed in clear and checked as above.
    static void TestForExpectedResponse(ByteArray_constSlice const& answer, MessageType expected, Operation operation);
    // Throws the exception of an ABANDON verdict; returns at once for any other message type.
    static void HandleMessageAbandon(Message const& message, Operation operation);
    // Throws the exception of a RETRY verdict.
    [[noreturn]] static void HandleMessageRetry(Message const& message, Operation operation);
};
