// libFuzzer entry: an answer of the signature server in clear, through the message decoder, every getter,
// the verdict handling and the expected-answer checks of each stage.
#include "FuzzSupport.h"

#include "protocol/Message.h"
#include "protocol/ServerAnswers.h"
#include "protocol/UserCertificates.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

using fuzzsupport::tolerate;

namespace {

// Answer types the stage check may expect; one is picked per input, so every input can be checked
// against any kind of message.
const MessageType kTypes[] = {M1, M2, M3, M4, M5, M6, MESSAGE_TYPE_RETRY, MESSAGE_TYPE_ABANDON,
                              MESSAGE_TYPE_TRIGGER_IVR, MESSAGE_TYPE_IVR_STATUS, MESSAGE_TYPE_ENCRYPTED};
// The operation the verdict handlers and the expected-answer check are told is under way, picked
// the same way as the type.
const Operation kOperations[] = {OPERATION_HANDSHAKE, OPERATION_GET_CERTIFICATES, OPERATION_PREPARE_FOR_RSA,
                                 OPERATION_PERFORM_RSA, OPERATION_ACTIVATE_USER, OPERATION_TRIGGER_IVR};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const MessageType expected = input.PickValueInArray(kTypes);
    const Operation operation = input.PickValueInArray(kOperations);
    const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
    // A view over rest, which lives until the function returns, so every parse below reads the
    // same bytes.
    const ByteArray_constSlice answer(rest.data(), rest.size());

    // Called on the raw bytes, so it runs even when Message::Parse refuses them.
    tolerate([&] { ServerAnswers::TestForExpectedResponse(answer, expected, operation); });
    tolerate([&] { UserCertificates::Parse(answer); });
    tolerate([&] {
        // A throw here skips the whole block, so the getters run only on a message that parsed.
        const Message message = Message::Parse(answer);
        tolerate([&] { ServerAnswers::HandleMessageAbandon(message, operation); });
        tolerate([&] { ServerAnswers::HandleMessageRetry(message, operation); });
        // Every tag from 0 to 255 that has a value is read through every getter, whether or not
        // the value's form fits that getter.
        for (int tag = 0; tag < 0x100; ++tag) {
            if (!message.hasValue(tag))
                continue;
            tolerate([&] { message.getShortInt(tag); });
            tolerate([&] { message.getBoolean(tag); });
            tolerate([&] { message.getQStringFromUtf8(tag); });
            tolerate([&] { message.getSequenceCount(tag); });
            tolerate([&] { UserCertificates::Parse(message.getSingleValue(tag)); });
        }
    });
    return 0;
}
