/*
 * Implements Aes256 as three calls of one helper around the library's one-shot conv_mes
 * AES-256-CBC call. The three differ only in direction, padding mode and how much output room they
 * grant, and every refusal becomes a ProtocolException.
 */
#include "protocol/Aes256.h"

#include "crypto/modes/cipher_ids.h"
#include "crypto/modes/convmech.h"
#include "logging/SimpleLogManager.h"
#include "protocol/ProtocolExceptions.h"

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/Aes256.cpp");

constexpr size_t kKeyLength = 32;
constexpr size_t kBlockLength = 16;

// One conv_mes call into a buffer of outputRoom bytes, trimmed to what the call reports. The library needs a
// key and an IV of the right size; anything else is refused here as the library would refuse it.
bool run(int mode, int padding, ByteArray_constSlice const& data, ByteArray_constSlice const& iv,
         ByteArray_constSlice const& key, size_t outputRoom, ByteArray& out)
{
    if (key.size() != kKeyLength || iv.size() != kBlockLength)
        return false;
    out.resize(outputRoom);
    // length goes in as the input size and comes back as the number of bytes written; a reported
    // length beyond outputRoom counts as failure.
    size_t length = data.size();
    int const status = conv_mes(CONV_AES_256, mode, padding, key.data(), iv.data(), data.data(), out.data(), &length);
    if (status != 0 || length > outputRoom)
        return false;
    out.resize(length);
    return true;
}

} // namespace

ByteArray Aes256::Encrypt(ByteArray_constSlice const& data, ByteArray_constSlice const& iv,
                          ByteArray_constSlice const& key)
{
    ByteArray out;
    // Padding adds 1 to 16 bytes, so one extra block is always room enough: 32 bytes of data
    // become 48.
    if (!run(CONV_CBC_ENCRYPT, CONV_PAD_ZEROS_LENGTH, data, iv, key, data.size() + kBlockLength, out)) {
        logger->Error(__LINE__, "Could not encrypt message");
        throw ProtocolException("Could not encrypt message");
    }
    return out;
}

ByteArray Aes256::EncryptWithoutPadding(ByteArray_constSlice const& data, ByteArray_constSlice const& iv,
                                        ByteArray_constSlice const& key)
{
    ByteArray out;
    // Without padding the output is exactly as long as the input.
    if (!run(CONV_CBC_ENCRYPT, CONV_PAD_NONE, data, iv, key, data.size(), out)) {
        logger->Error(__LINE__, "Count not encrypt message");
        throw ProtocolException("Count not encrypt message");
    }
    return out;
}

ByteArray Aes256::Decrypt(ByteArray_constSlice const& data, ByteArray_constSlice const& iv,
                          ByteArray_constSlice const& key)
{
    ByteArray out;
    // Removing padding only shrinks the data, so the input size is room enough.
    if (!run(CONV_CBC_DECRYPT, CONV_PAD_ZEROS_LENGTH, data, iv, key, data.size(), out))
        throw ProtocolException("Could not decrypt message");
    return out;
}
