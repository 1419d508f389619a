/*
 * Carries out the modes of operation over a ModeCipher's block functions. mode_stream handles bulk
 * data: it first tries whole calls on the AES instructions, then falls back to per-mode loops over
 * the chaining block. mode_final handles the last piece by dispatching to padding, unpadding or
 * partial-block helpers, which reuse mode_stream. mode_split_one_shot tells a one-shot caller how
 * to divide its input between those two calls. The chain buffer is the only state kept between
 * calls and is updated in place, so calls must follow the data in order.
 */
#include "crypto/modes/block_modes.h"

#include "crypto/ciphers/aes_dispatch.h"
#include "crypto/ciphers/aes_hardware.h"
#include "crypto/constant_time.h"
#include "crypto/modes/cipher_ids.h"
#include "crypto/modes/pad.h"
#include "crypto/numbers/map.h"

#include <cstring>

namespace {

// Big-endian increment of chain[from .. blockLength - 1], wrapping within those bytes.
void incrementCounter(uint8_t* chain, size_t from, size_t blockLength)
{
    // Walks from the last byte back toward from and stops at the first byte that did not wrap to
    // zero, so ...00 FF FF becomes ...01 00 00. If all counted bytes are FF they wrap to zero, and
    // bytes before from are never touched.
    for (size_t i = blockLength; i-- > from;)
        if (++chain[i] != 0)
            break;
}

size_t counterStart(int mode, size_t blockLength)
{
    // CTR counts over bytes 1 to b-1 and leaves byte 0 fixed; CTR32 counts only the last four. For
    // b = 16 the start is 1 or 12.
    return mode == CONV_CTR ? 1 : blockLength - 4;
}

// Whole calls on the processor's AES instructions; false when the portable loops must run.
bool streamWithAesInstructions(const ModeCipher& c, int mode, uint8_t* chain, const uint8_t* in, uint8_t* out,
                               size_t length)
{
    // Only AES ciphers set aesRounds. The byte modes, full-block CFB, OFB and the MAC modes reach
    // default and run the portable loops.
    if (!c.aesRounds || !aes_hardware_enabled())
        return false;
    // These modes stream whole blocks only, so the division drops nothing.
    const size_t blocks = length / 16;
    switch (mode) {
    case CONV_CBC_ENCRYPT:
        aes_hardware_cbc_encrypt(c.schedule, c.aesRounds, chain, in, out, blocks);
        return true;
    case CONV_CBC_DECRYPT:
        aes_hardware_cbc_decrypt(c.schedule, c.aesRounds, chain, in, out, blocks);
        return true;
    case CONV_ECB_ENCRYPT:
        aes_hardware_ecb_encrypt(c.schedule, c.aesRounds, in, out, blocks);
        return true;
    case CONV_ECB_DECRYPT:
        aes_hardware_ecb_decrypt(c.schedule, c.aesRounds, in, out, blocks);
        return true;
    case CONV_CTR:
    case CONV_CTR32:
        // The width argument is the number of counter bytes: 16 - 1 = 15 for CTR and 16 - 12 = 4
        // for CTR32.
        aes_hardware_ctr(c.schedule, c.aesRounds, chain, int(16 - counterStart(mode, 16)), in, out, blocks);
        return true;
    default:
        return false;
    }
}

} // namespace

bool mode_known(int mode)
{
    return mode >= CONV_CBC_ENCRYPT && mode <= CONV_CTR32;
}

bool mode_streams_whole_blocks(int mode)
{
    return mode != CONV_CFB8_ENCRYPT && mode != CONV_CFB8_DECRYPT && mode != CONV_OFB8;
}

bool mode_is_mac(int mode)
{
    return mode >= CONV_CBC_MAC && mode <= CONV_CBC_MAC_ZERO;
}

void mode_stream(const ModeCipher& c, int mode, uint8_t* chain, const uint8_t* in, uint8_t* out, size_t length)
{
    if (streamWithAesInstructions(c, mode, chain, in, out, length))
        return;
    const size_t b = c.blockLength;
    uint8_t t[kMaxBlockLength];  // key stream or a deciphered block
    uint8_t saved[kMaxBlockLength]; // an input block kept for chaining, for in-place use
    switch (mode) {
    case CONV_CBC_ENCRYPT:
        for (size_t off = 0; off < length; off += b) {
            // The chain becomes the cipher block itself, which serves both as this block's output
            // and as the IV of the next block.
            mode_xor(chain, in + off, b);
            c.encrypt(c.schedule, chain, chain);
            std::memcpy(out + off, chain, b);
        }
        break;
    case CONV_CBC_DECRYPT:
        for (size_t off = 0; off < length; off += b) {
            // The cipher block is saved before deciphering because out may alias in, and the saved
            // block becomes the next chain value.
            std::memcpy(saved, in + off, b);
            c.decrypt(c.schedule, saved, t);
            mode_xor(t, chain, b);
            std::memcpy(out + off, t, b);
            std::memcpy(chain, saved, b);
        }
        break;
    case CONV_CFB8_ENCRYPT:
    case CONV_CFB8_DECRYPT:
        for (size_t i = 0; i < length; ++i) {
            c.encrypt(c.schedule, chain, t);
            // The input byte is read before out[i] is written, so in-place use still shifts in the
            // right cipher-text byte: the output when encrypting, the input when decrypting.
            const uint8_t input = in[i];
            const uint8_t output = uint8_t(input ^ t[0]);
            std::memmove(chain, chain + 1, b - 1);
            chain[b - 1] = mode == CONV_CFB8_ENCRYPT ? output : input;
            out[i] = output;
        }
        break;
    case CONV_CFB_ENCRYPT:
        for (size_t off = 0; off < length; off += b) {
            c.encrypt(c.schedule, chain, t);
            mode_xor(t, in + off, b);
            // The cipher-text block left in t after the XOR is the feedback for the next block.
            std::memcpy(chain, t, b);
            std::memcpy(out + off, t, b);
        }
        break;
    case CONV_CFB_DECRYPT:
        for (size_t off = 0; off < length; off += b) {
            c.encrypt(c.schedule, chain, t);
            // The cipher text is copied into chain before out is written, so an aliased buffer
            // still feeds back the right block.
            std::memcpy(chain, in + off, b);
            mode_xor(t, chain, b);
            std::memcpy(out + off, t, b);
        }
        break;
    case CONV_OFB8:
        for (size_t i = 0; i < length; ++i) {
            // The whole encrypted block feeds back as the next input, but only its first byte is
            // used as key stream.
            c.encrypt(c.schedule, chain, chain);
            out[i] = uint8_t(in[i] ^ chain[0]);
        }
        break;
    case CONV_OFB:
        for (size_t off = 0; off < length; off += b) {
            // chain holds the key-stream block, which is also the next input; t keeps the XOR away
            // from chain.
            c.encrypt(c.schedule, chain, chain);
            std::memcpy(t, in + off, b);
            mode_xor(t, chain, b);
            std::memcpy(out + off, t, b);
        }
        break;
    case CONV_CBC_MAC:
    case CONV_RETAIL_MAC:
    case CONV_CBC_MAC_ZERO:
        // Only chain changes and out is never written. CONV_XEX_MAC is not handled here and
        // reaches default.
        for (size_t off = 0; off < length; off += b) {
            mode_xor(chain, in + off, b);
            c.encrypt(c.schedule, chain, chain);
        }
        break;
    case CONV_ECB_ENCRYPT:
        for (size_t off = 0; off < length; off += b)
            c.encrypt(c.schedule, in + off, out + off);
        break;
    case CONV_ECB_DECRYPT:
        for (size_t off = 0; off < length; off += b)
            c.decrypt(c.schedule, in + off, out + off);
        break;
    case CONV_CTR:
    case CONV_CTR32:
        for (size_t off = 0; off < length; off += b) {
            c.encrypt(c.schedule, chain, t);
            mode_xor(t, in + off, b);
            std::memcpy(out + off, t, b);
            // The counter advances after each block, so chain always holds the next counter block.
            incrementCounter(chain, counterStart(mode, b), b);
        }
        break;
    default:
        break;
    }
    // Both buffers are wiped on every path, including the AES-free modes that never wrote them.
    ct::wipe(t, sizeof t);
    ct::wipe(saved, sizeof saved);
}

namespace {

// Modes 0 and 12 with a padding code; mode 8 (the MAC) the same way into the chain.
int finalPadded(const ModeCipher& c, int mode, uint8_t* chain, int paddingCode, const uint8_t* in, uint8_t* out,
                size_t* length)
{
    const size_t b = c.blockLength;
    const size_t p = *length;
    // A piece of a full block or more would belong to the streaming call, so p must be below b.
    if (!conv_padding_known(paddingCode) || p > b - 1)
        return MAP_INVALID_PARAMETER;
    uint8_t block[kMaxBlockLength];
    mode_copy(block, in, p);
    // A zero result means the padding code yields no block, as the enum notes for 1959 and for
    // 1956 on an empty piece.
    const int padded = conv_pad(block, p, b, paddingCode);
    int status = MAP_OK;
    if (!padded && p > 0) {
        status = MAP_INVALID_PARAMETER; // the code gives no block: the piece would be lost
    } else if (mode == CONV_CBC_MAC) {
        // Without a padded block, the MAC is the chain as the streaming calls left it; either way
        // one block of MAC is output.
        if (padded) {
            mode_xor(chain, block, b);
            c.encrypt(c.schedule, chain, chain);
        }
        std::memcpy(out, chain, b);
        *length = b;
    } else if (padded) {
        // The padded block goes through the ordinary streaming rule, so chain moves on exactly as
        // for any other block.
        mode_stream(c, mode, chain, block, out, b);
        *length = b;
    } else {
        *length = 0;
    }
    ct::wipe(block, sizeof block);
    return status;
}

// Modes 1 and 13 with a padding code: exactly one block, deciphered, checked, then released.
int finalUnpadded(const ModeCipher& c, int mode, uint8_t* chain, int paddingCode, const uint8_t* in, uint8_t* out,
                  size_t* length)
{
    const size_t b = c.blockLength;
    if (*length != b || !conv_padding_known(paddingCode))
        return MAP_INVALID_PARAMETER;
    uint8_t block[kMaxBlockLength];
    uint8_t nextChain[kMaxBlockLength];
    // Deciphering into a copy keeps the context's chain unchanged when the block is refused.
    std::memcpy(nextChain, chain, b);
    mode_stream(c, mode, nextChain, in, block, b);
    const int dataLength = conv_unpad(block, b, paddingCode);
    int status = MAP_OK;
    // A negative result is bad padding. A result of the full block means nothing was removed,
    // which only CONV_PAD_ZEROS accepts.
    if (dataLength < 0 || (size_t(dataLength) == b && paddingCode != CONV_PAD_ZEROS)) {
        status = MAP_INVALID_PARAMETER;
    } else {
        mode_copy(out, block, size_t(dataLength));
        std::memcpy(chain, nextChain, b);
        *length = size_t(dataLength);
    }
    ct::wipe(block, sizeof block);
    return status;
}

// Modes 4, 5, 14 and 15: the piece, zero-filled to a block, through the streaming rule; p bytes out.
int finalPartialBlock(const ModeCipher& c, int mode, uint8_t* chain, const uint8_t* in, uint8_t* out, size_t* length)
{
    const size_t b = c.blockLength;
    const size_t p = *length;
    if (p > b)
        return MAP_INVALID_PARAMETER;
    // An empty CFB piece returns before chain is touched.
    if (p == 0 && (mode == CONV_CFB_ENCRYPT || mode == CONV_CFB_DECRYPT))
        return MAP_OK;
    uint8_t block[kMaxBlockLength] = {};
    mode_copy(block, in, p);
    // The zero-filled block is streamed as a whole block and only the first p bytes are kept. For
    // example, b = 16 and p = 5 give 5 output bytes while chain moves on as for a full block.
    mode_stream(c, mode, chain, block, block, b);
    mode_copy(out, block, p);
    ct::wipe(block, sizeof block);
    return MAP_OK;
}

} // namespace

int mode_final(const ModeCipher& c, int mode, uint8_t* chain, int paddingCode, const uint8_t* in, uint8_t* out,
               size_t* length)
{
    const size_t p = *length;
    switch (mode) {
    case CONV_CBC_ENCRYPT:
    case CONV_ECB_ENCRYPT:
    case CONV_CBC_MAC:
        // With a padding code the piece may be shorter than a block; without one, everything must
        // already have been streamed.
        if (paddingCode != CONV_PAD_NONE)
            return finalPadded(c, mode, chain, paddingCode, in, out, length);
        // Without padding all data must have gone through the streaming call.
        if (p != 0)
            return MAP_INVALID_PARAMETER;
        // An unpadded CBC-MAC outputs the chain exactly as the streaming calls left it.
        if (mode == CONV_CBC_MAC) {
            std::memcpy(out, chain, c.blockLength);
            *length = c.blockLength;
        }
        return MAP_OK;
    case CONV_CBC_DECRYPT:
    case CONV_ECB_DECRYPT:
        if (paddingCode != CONV_PAD_NONE)
            return finalUnpadded(c, mode, chain, paddingCode, in, out, length);
        // Without padding, decryption has nothing left to do; any leftover bytes are refused.
        return p == 0 ? MAP_OK : MAP_INVALID_PARAMETER;
    case CONV_CFB8_ENCRYPT:
    case CONV_CFB8_DECRYPT:
    case CONV_OFB8:
        // Byte modes: the streaming call took everything.
        return p == 0 ? MAP_OK : MAP_INVALID_PARAMETER;
    case CONV_CFB_ENCRYPT:
    case CONV_CFB_DECRYPT:
    case CONV_CTR:
    case CONV_CTR32:
        return finalPartialBlock(c, mode, chain, in, out, length);
    case CONV_OFB: {
        if (p > c.blockLength)
            return MAP_INVALID_PARAMETER;
        if (p == 0)
            return MAP_OK;
        // One key-stream block is made in chain, and only its first p bytes are XORed in; a
        // shorter piece still consumes a whole block of chain.
        c.encrypt(c.schedule, chain, chain);
        uint8_t block[kMaxBlockLength];
        mode_copy(block, in, p);
        mode_xor(block, chain, p);
        mode_copy(out, block, p);
        ct::wipe(block, sizeof block);
        return MAP_OK;
    }
    default:
        return MAP_INVALID_PARAMETER;
    }
}

int mode_split_one_shot(int mode, int paddingCode, size_t blockLength, size_t length, OneShotSplit* split)
{
    // By default whole blocks are streamed and the remainder is the final piece; for example,
    // length 37 with block 16 gives 32 streamed and 5 final.
    const size_t rest = length % blockLength;
    split->streamed = length - rest;
    split->finalPiece = rest;
    switch (mode) {
    case CONV_CBC_ENCRYPT:
    case CONV_ECB_ENCRYPT:
        if (paddingCode == CONV_PAD_NONE && rest != 0)
            return MAP_INVALID_PARAMETER;
        return MAP_OK;
    case CONV_CBC_DECRYPT:
    case CONV_ECB_DECRYPT:
        if (rest != 0)
            return MAP_INVALID_PARAMETER;
        if (paddingCode != CONV_PAD_NONE) {
            if (length == 0)
                return MAP_INVALID_PARAMETER;
            // The last block is held back because finalUnpadded takes exactly one block; for
            // example, 48 bytes give 32 streamed and 16 final.
            split->streamed = length - blockLength;
            split->finalPiece = blockLength;
        }
        return MAP_OK;
    case CONV_CFB8_ENCRYPT:
    case CONV_CFB8_DECRYPT:
    case CONV_OFB8:
        // The byte modes take any length in the streaming call and leave an empty final piece.
        split->streamed = length;
        split->finalPiece = 0;
        return MAP_OK;
    case CONV_CBC_MAC:
        // The one-shot CBC-MAC requires a padding code; with one, the default split holds.
        return paddingCode == CONV_PAD_NONE ? MAP_INVALID_PARAMETER : MAP_OK;
    default:
        // The other known modes (full-block CFB, OFB, CTR and the remaining MACs) keep the default
        // split.
        return mode_known(mode) ? MAP_OK : MAP_INVALID_PARAMETER;
    }
}
