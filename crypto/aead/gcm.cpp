// GCM, NIST SP 800-38D section 7, over AES in the counter mode with a 32-bit counter (CONV_CTR32) and GHASH; where
// the processor has the AES and carry-less multiply instructions the two run in one pass (gcm_hardware.h).
#include "crypto/aead/gcm.h"

#include "crypto/aead/aead_util.h"
#include "crypto/aead/gcm_hardware.h"
#include "crypto/ciphers/aes.h"
#include "crypto/ciphers/aes_dispatch.h"
#include "crypto/constant_time.h"

#include <algorithm>
#include <cstring>

using aead::kBlockSize;
using aead::kInvalidParameter;

namespace {

constexpr uint32_t kStarted = 0x47434D31;   // "GCM1"

// SP 800-38D, 5.2.1.1: len(P) <= 2^39 - 256 bits; len(A) and len(IV) below 2^64 bits.
constexpr uint64_t kMaxPayloadBytes = (uint64_t(1) << 36) - 32;
constexpr uint64_t kMaxBitCountBytes = (uint64_t(1) << 61) - 1;

// Work in slices so that the hash reads cipher text that is still in the cache.
constexpr size_t kSliceBytes = 4096;

// The block function of the algorithm's key size (3 and 4 are both AES-128) and its round count.
using BlockFunction = void (*)(const uint32_t* schedule, const uint8_t* input, uint8_t* output);

BlockFunction blockEncryptFor(uint32_t algorithm)
{
    return algorithm == CONV_AES_256 ? aes_encrypt_256 : algorithm == CONV_AES_192 ? aes_encrypt_192 : aes_encrypt_128;
}

int roundsFor(uint32_t algorithm)
{
    return algorithm == CONV_AES_256 ? 14 : algorithm == CONV_AES_192 ? 12 : 10;
}

// X := GHASH step over `length` bytes, the last partial block zero-padded; no block for length 0.
void hashPadded(gcm_context* c, const uint8_t* data, uint64_t length)
{
    const uint64_t whole = length / kBlockSize;
    ghash_update(&c->hashKey, c->X, data, static_cast<size_t>(whole));
    const size_t rest = static_cast<size_t>(length % kBlockSize);
    if (rest != 0) {
        uint8_t block[16] = {};
        std::memcpy(block, data + whole * kBlockSize, rest);
        ghash_update(&c->hashKey, c->X, block, 1);
    }
}

// The tag before truncation: GHASH closed with [len(A)]64 || [len(C)]64, XORed with E(K, J0).
void finishTag(gcm_context* c, uint8_t tag[16])
{
    uint8_t lengths[16];
    aead::storeBig64(lengths, c->adLength * 8);
    aead::storeBig64(lengths + 8, c->dataLength * 8);
    ghash_update(&c->hashKey, c->X, lengths, 1);
    for (size_t i = 0; i < 16; ++i)
        tag[i] = c->X[i] ^ c->maskedTag[i];
}

int counterPiece(gcm_context* c, const uint8_t* in, uint8_t* out, size_t length)
{
    return conv_do_mode(static_cast<int>(c->algorithm), CONV_CTR32, &c->counter, in, out,
                        length);
}

// Counter mode and hash together on the AES and carry-less multiply instructions.
bool combinedPathUsable(const gcm_context* c)
{
    return c->hashKey.clmul && aes_hardware_enabled();
}

int counterFinal(gcm_context* c, const uint8_t* in, uint8_t* out, size_t length)
{
    size_t pieceLength = length;
    return conv_stop_mode(static_cast<int>(c->algorithm), CONV_CTR32, &c->counter, 0, in, out, &pieceLength);
}

void forget(gcm_context* c)
{
    ct::wipe(c, sizeof *c);
}

} // namespace

int conv_start_gcm(int algorithm, uint8_t direction, const uint8_t* key, const uint8_t* iv, size_t ivLength,
                   const uint8_t* additionalData, size_t additionalDataLength, gcm_context* context)
{
    if (!context || !key || !aead::isAes(algorithm) || !iv || ivLength == 0 || uint64_t(ivLength) > kMaxBitCountBytes
        || uint64_t(additionalDataLength) > kMaxBitCountBytes || (additionalDataLength != 0 && !additionalData))
        return kInvalidParameter;
    gcm_context* c = context;
    c->state = 0;

    // One key schedule serves H, E(K, J0) and the counter mode; the counter block is set below.
    const uint8_t zero[16] = {};
    int status = conv_start_mode(algorithm, CONV_CTR32, &c->counter, key, zero);
    if (status != 0) {
        forget(c);
        return status;
    }
    const BlockFunction encryptBlock = blockEncryptFor(static_cast<uint32_t>(algorithm));

    // H = E(K, 0^128).
    uint8_t H[16];
    encryptBlock(c->counter.keySchedule, zero, H);
    ghash_key_init(&c->hashKey, H);
    ct::wipe(H, sizeof H);

    // J0 (7.1 step 2): IV || 0^31 || 1 for a 96-bit IV, else GHASH(IV || 0^s+64 || [len(IV)]64).
    uint8_t j0[16] = {};
    if (ivLength == 12) {
        std::memcpy(j0, iv, 12);
        j0[15] = 1;
    } else {
        std::memset(c->X, 0, 16);
        c->adLength = 0;
        c->dataLength = 0;
        hashPadded(c, iv, ivLength);
        uint8_t lengths[16] = {};
        aead::storeBig64(lengths + 8, uint64_t(ivLength) * 8);
        ghash_update(&c->hashKey, c->X, lengths, 1);
        std::memcpy(j0, c->X, 16);
    }
    encryptBlock(c->counter.keySchedule, j0, c->maskedTag);

    // The first counter block is inc32(J0).
    std::memcpy(c->counter.chain, j0, 16);
    ct::wipe(j0, sizeof j0);
    for (int i = 15; i >= 12 && ++c->counter.chain[i] == 0; --i) {
    }

    std::memset(c->X, 0, 16);
    c->adLength = additionalDataLength;
    c->dataLength = 0;
    hashPadded(c, additionalData, additionalDataLength);
    c->algorithm = static_cast<uint32_t>(algorithm);
    c->direction = direction;
    c->state = kStarted;
    return 0;
}

int conv_do_gcm(gcm_context* context, const uint8_t* input, uint8_t* output, size_t length)
{
    if (!context || context->state != kStarted || length % kBlockSize != 0
        || uint64_t(length) > kMaxPayloadBytes - context->dataLength || (length != 0 && (!input || !output)))
        return kInvalidParameter;
    gcm_context* c = context;
    if (combinedPathUsable(c)) {
        gcm_hardware_crypt(c->counter.keySchedule, roundsFor(c->algorithm), &c->hashKey, c->X, c->counter.chain,
                           c->direction, input, output, length / kBlockSize);
        c->dataLength += length;
        return 0;
    }
    for (size_t done = 0; done < length;) {
        const size_t slice = std::min(kSliceBytes, length - done);
        const uint8_t* in = input + done;
        uint8_t* out = output + done;
        int status;
        if (c->direction) {
            status = counterPiece(c, in, out, slice);
            ghash_update(&c->hashKey, c->X, out, slice / kBlockSize);
        } else {
            // Hash before deciphering: output may be the input buffer.
            ghash_update(&c->hashKey, c->X, in, slice / kBlockSize);
            status = counterPiece(c, in, out, slice);
        }
        if (status != 0)
            return status;
        done += slice;
    }
    c->dataLength += length;
    return 0;
}

int conv_stop_gcm(gcm_context* context, uint8_t tagLength, const uint8_t* input, size_t inputLength,
                  uint8_t* output, size_t* outputLength)
{
    if (!context || context->state != kStarted || !outputLength || tagLength < 8 || tagLength > 16
        || (inputLength != 0 && !input))
        return kInvalidParameter;
    gcm_context* c = context;
    const size_t pieceLength = c->direction ? inputLength : inputLength - tagLength;
    // Output may be null when nothing is written to it: the opening of an empty payload.
    const size_t written = c->direction ? pieceLength + tagLength : pieceLength;
    if ((!c->direction && inputLength < tagLength) || pieceLength > kBlockSize
        || uint64_t(pieceLength) > kMaxPayloadBytes - c->dataLength || (written != 0 && !output))
        return kInvalidParameter;

    uint8_t tag[16];
    int status;
    if (c->direction) {
        status = counterFinal(c, input, output, pieceLength);
        if (status == 0) {
            hashPadded(c, output, pieceLength);
            c->dataLength += pieceLength;
            finishTag(c, tag);
            std::memcpy(output + pieceLength, tag, tagLength);
            *outputLength = pieceLength + tagLength;
        }
    } else {
        uint8_t received[16];
        std::memcpy(received, input + pieceLength, tagLength);   // output may overlap input
        hashPadded(c, input, pieceLength);
        c->dataLength += pieceLength;
        finishTag(c, tag);
        status = counterFinal(c, input, output, pieceLength);
        // Only after the whole comparison is the result looked at.
        if (status == 0 && !ct::bytesEqual(tag, received, tagLength)) {
            ct::wipe(output, pieceLength);
            status = kInvalidParameter;
        }
        if (status == 0)
            *outputLength = pieceLength;
    }
    ct::wipe(tag, sizeof tag);
    forget(c);
    return status;
}

int conv_mes_gcm(int algorithm, uint8_t direction, const uint8_t* key, const uint8_t* iv, size_t ivLength,
                 uint8_t tagLength, const uint8_t* additionalData, size_t additionalDataLength,
                 const uint8_t* input, size_t inputLength, uint8_t* output, size_t* outputLength)
{
    if (!outputLength || tagLength < 8 || tagLength > 16 || (!direction && inputLength < tagLength))
        return kInvalidParameter;
    const size_t cipherLength = direction ? inputLength : inputLength - tagLength;
    const size_t streamed = cipherLength - cipherLength % kBlockSize;
    gcm_context context;
    int status = conv_start_gcm(algorithm, direction, key, iv, ivLength, additionalData, additionalDataLength,
                                &context);
    const bool mayHaveWritten = status == 0;
    if (status == 0)
        status = conv_do_gcm(&context, input, output, streamed);
    size_t finalLength = 0;
    if (status == 0)
        status = conv_stop_gcm(&context, tagLength, input + streamed, inputLength - streamed, output + streamed,
                               &finalLength);
    forget(&context);
    if (status != 0) {
        // Nothing of an unverified decryption is released. A refused encryption is left alone: it may run
        // in place over the caller's plain text.
        if (!direction && mayHaveWritten && output)
            ct::wipe(output, cipherLength);
        return status;
    }
    *outputLength = streamed + finalLength;
    return 0;
}
