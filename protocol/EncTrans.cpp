/*
 * Seals and opens the protocol's encrypted messages. An inner block of little-endian header words
 * plus payload is AES-256-CBC encrypted, and an HMAC-SHA256 tag over IV and ciphertext follows it.
 * Both keys come from the session key through makeKey, one per purpose. Decrypt checks the length
 * and the outer type, then the tag, and only after that decrypts and checks the sequence number
 * and the stated length; the sole-control form has no outer word and a shorter header.
 */
#include "protocol/EncTrans.h"

#include "cpp_modules/SecureByteArray.h"
#include "crypto/constant_time.h"
#include "crypto/hashers/Sha256.h"
#include "logging/SimpleLogManager.h"
#include "protocol/Aes256.h"
#include "protocol/MessageType.h"
#include "protocol/ProtocolExceptions.h"

#include <stdexcept>
#include <string>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/EncTrans.cpp");

constexpr size_t kWordLength = 4;
constexpr size_t kIvLength = 16;
constexpr size_t kTagLength = 32;
constexpr size_t kInnerHeaderLength = 12; // type, sequence number, payload length
// Outer word, IV, one cipher block and the tag: an envelope can be no shorter than this, and only the
// tag check below tells a well-formed one from another.
constexpr size_t kMinimumEnvelope = 64;

[[noreturn]] void refuse(int line, std::string const& text)
{
    logger->Error(line, text.c_str());
    throw ProtocolException(text);
}

// IV || ciphertext || HMAC(IV || ciphertext), appended to out.
void sealInto(ByteArray& out, ByteArray_constSlice const& inner, ByteArray_constSlice const& iv,
              ByteArray_constSlice const& sessionKey)
{
    // Both keys are derived afresh for each message and held in SecureByteArray.
    const SecureByteArray encryptKey = EncTrans::MakeEncryptKey(sessionKey);
    const SecureByteArray hmacKey = EncTrans::MakeHmacKey(sessionKey);

    ByteArray const ciphertext = Aes256::Encrypt(inner, iv, encryptKey);
    // The tag covers only what this call appends, so an outer type word already in out lies
    // outside the HMAC.
    size_t const authenticatedFrom = out.size();
    out.append(iv.begin(), iv.end());
    out.append(ciphertext.begin(), ciphertext.end());
    ByteArray const tag = Sha256::Hmac(hmacKey, subSlice(out, authenticatedFrom));
    out.append(tag.begin(), tag.end());
}

} // namespace

// SHA-256 of the session key followed by n as a network-order 32-bit word; n = 1 gives the
// encryption key and n = 2 the HMAC key, so the two keys differ.
ByteArray EncTrans::makeKey(ByteArray_constSlice const& sessionKey, int n)
{
    Sha256 hasher;
    hasher.Process(sessionKey);
    hasher.ProcessNetworkInt(uint32_t(n));
    return hasher.GetResult();
}

ByteArray EncTrans::MakeEncryptKey(ByteArray_constSlice const& sessionKey)
{
    return makeKey(sessionKey, 1);
}

ByteArray EncTrans::MakeHmacKey(ByteArray_constSlice const& sessionKey)
{
    return makeKey(sessionKey, 2);
}

ByteArray EncTrans::Encrypt(unsigned type, unsigned sequenceNumber, ByteArray_constSlice const& payload,
                            ByteArray_constSlice const& iv, ByteArray_constSlice const& sessionKey)
{
    ByteArray inner;
    inner.reserve(kInnerHeaderLength + payload.size());
    appendLendianInt(inner, type);
    appendLendianInt(inner, sequenceNumber);
    appendLendianInt(inner, uint32_t(payload.size()));
    inner.append(payload.begin(), payload.end());

    ByteArray out;
    // The extra 16 bytes leave room for the padding, which is at most one block.
    out.reserve(kWordLength + kIvLength + inner.size() + 16 + kTagLength);
    appendLendianInt(out, MESSAGE_TYPE_ENCRYPTED);
    sealInto(out, inner, iv, sessionKey);
    return out;
}

ByteArray EncTrans::EncryptForSoleControl(unsigned type, ByteArray_constSlice const& data,
                                          ByteArray_constSlice const& iv, ByteArray_constSlice const& sessionKey)
{
    // The data is a credential hash: the plain inner block is wiped once sealed.
    SecureByteArray inner;
    // The header here is 8 bytes, type and length, with no sequence number.
    inner.reserve(8 + data.size());
    appendLendianInt(inner, type);
    appendLendianInt(inner, uint32_t(data.size()));
    inner.append(data.begin(), data.end());

    ByteArray out;
    sealInto(out, inner, iv, sessionKey);
    return out;
}

ByteArray EncTrans::Decrypt(unsigned& type, unsigned expectedSequenceNumber, ByteArray_constSlice const& envelope,
                            ByteArray_constSlice const& sessionKey)
{
    if (envelope.size() < kMinimumEnvelope) {
        static char const text[] = "EncTrans::Decrypt(): Data must be at least 64 bytes";
        logger->Error(__LINE__, text);
        throw std::out_of_range(text);
    }
    if (readLendianInt(envelope, 0) != MESSAGE_TYPE_ENCRYPTED)
        refuse(__LINE__, "Expected outer type 0x80");

    // For example, a 100-byte envelope leaves 64 authenticated bytes: a 16-byte IV and 48 bytes of
    // ciphertext.
    size_t const authenticatedLength = envelope.size() - kWordLength - kTagLength;
    ByteArray_constSlice const authenticated = subSlice(envelope, kWordLength, authenticatedLength);
    ByteArray_constSlice const iv = subSlice(envelope, kWordLength, kIvLength);
    ByteArray_constSlice const ciphertext =
        subSlice(envelope, kWordLength + kIvLength, authenticatedLength - kIvLength);
    ByteArray_constSlice const tag = subSlice(envelope, envelope.size() - kTagLength, kTagLength);

    {
        const SecureByteArray hmacKey = MakeHmacKey(sessionKey);
        ByteArray const expected = Sha256::Hmac(hmacKey, authenticated);
        // Both are kTagLength bytes; every byte is examined, so the time tells nothing about where a forged
        // tag first differs.
        if (expected.size() != tag.size() || !ct::bytesEqual(expected.data(), tag.data(), tag.size()))
            refuse(__LINE__, "Invalid HMAC");
    }

    // Decryption runs only after the tag matched, so unauthenticated ciphertext never reaches
    // Aes256::Decrypt.
    const SecureByteArray encryptKey = MakeEncryptKey(sessionKey);
    ByteArray const plaintext = Aes256::Decrypt(ciphertext, iv, encryptKey);
    if (plaintext.size() < kInnerHeaderLength)
        refuse(__LINE__, "Decrypted message has invalid size");

    uint32_t const innerType = readLendianInt(plaintext, 0);
    uint32_t const sequenceNumber = readLendianInt(plaintext, 4);
    // The caller supplies the counter it expects, so a replayed or reordered message fails here.
    if (sequenceNumber != expectedSequenceNumber)
        refuse(__LINE__, "Unexpected sequence-counter. Expected " + std::to_string(expectedSequenceNumber) + " got "
                             + std::to_string(sequenceNumber));
    // The stated payload length must equal the decrypted remainder exactly.
    if (readLendianInt(plaintext, 8) != plaintext.size() - kInnerHeaderLength)
        refuse(__LINE__, "Decrypted message has invalid size");

    // type is written only when every check has passed.
    type = innerType;
    return ByteArray(subSlice(plaintext, kInnerHeaderLength));
}
