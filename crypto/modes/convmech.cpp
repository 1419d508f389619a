/*
 * Runs DES, Triple DES and AES through the shared block modes. Each algorithm id selects a table
 * row holding its key-schedule makers, block functions, block length and AES round count. cipherOf
 * combines that row with the context's schedule into the ModeCipher that mode_stream and
 * mode_final run. conv_start_mode fills a conv_context; conv_do_mode and conv_stop_mode act only
 * when the ids passed again equal the stored ones; conv_mes runs the three in order over one
 * buffer. XEX MAC streams with its own chaining, and the retail MAC and XEX MAC finals are
 * computed here.
 */
#include "crypto/modes/convmech.h"

#include "crypto/ciphers/aes.h"
#include "crypto/ciphers/des.h"
#include "crypto/ciphers/des3.h"
#include "crypto/constant_time.h"
#include "crypto/modes/block_modes.h"
#include "crypto/numbers/map.h"

#include <cstring>

namespace {

using KeyFunction = void (*)(uint32_t* schedule, const uint8_t* key);

// One row per algorithm id. The decryption maker differs from the encryption maker only in the AES
// rows, and aesRounds is 0 in the DES rows.
struct Algorithm {
    size_t blockLength;
    KeyFunction makeEncryptKeys;
    KeyFunction makeDecryptKeys;
    BlockFunction encrypt;
    BlockFunction decrypt;
    int aesRounds;
    // The number of keySchedule words this algorithm fills; finalXexMac XORs exactly this many.
    size_t scheduleWords;
};

// Indexed by the id itself, with algorithmFor bounding it to CONV_DES .. CONV_AES_256. Rows 3 and
// 4 are the same AES-128 entry.
constexpr Algorithm kAlgorithms[] = {
    {8, des_makekeys, des_makekeys, des_encrypt, des_decrypt, 0, kDesScheduleWords},
    {8, des3_makekeys, des3_makekeys, des3_encrypt, des3_decrypt, 0, kDes3TwoKeyScheduleWords},
    {8, des3_make3keys, des3_make3keys, des3_encrypt3, des3_decrypt3, 0, kDes3ThreeKeyScheduleWords},
    {16, aes_makekeys_encrypt_128, aes_makekeys_decrypt_128, aes_encrypt_128, aes_decrypt_128, 10, kAes128ScheduleWords},
    {16, aes_makekeys_encrypt_128, aes_makekeys_decrypt_128, aes_encrypt_128, aes_decrypt_128, 10, kAes128ScheduleWords},
    {16, aes_makekeys_encrypt_192, aes_makekeys_decrypt_192, aes_encrypt_192, aes_decrypt_192, 12, kAes192ScheduleWords},
    {16, aes_makekeys_encrypt_256, aes_makekeys_decrypt_256, aes_encrypt_256, aes_decrypt_256, 14, kAes256ScheduleWords},
};

// The single DES schedule fills words 0 .. kDesScheduleWords - 1, so K2's schedule starts right
// after it.
constexpr size_t kRetailMacSecondKey = kDesScheduleWords; // word 32: K2 of mode 9

const Algorithm* algorithmFor(int algorithm)
{
    // Every later index into kAlgorithms is reached only after this check, either directly or
    // through matchesStart.
    return algorithm >= CONV_DES && algorithm <= CONV_AES_256 ? &kAlgorithms[algorithm] : nullptr;
}

bool usesDecryption(int mode)
{
    // Selects the decryption schedule at start. Every other mode, the MACs included, gets the
    // encryption schedule.
    return mode == CONV_CBC_DECRYPT || mode == CONV_ECB_DECRYPT;
}

bool readsIv(int mode)
{
    // ECB and the MAC modes start from a zero chain, so their IV may be null.
    return !mode_is_mac(mode) && mode != CONV_ECB_ENCRYPT && mode != CONV_ECB_DECRYPT;
}

bool modeFitsAlgorithm(int mode, int algorithm)
{
    // XEX MAC is limited to the 8-byte-block algorithms, which its 16- and 24-byte tails in
    // finalXexMac need.
    switch (mode) {
    case CONV_RETAIL_MAC:
    case CONV_CBC_MAC_ZERO:
        return algorithm == CONV_DES;
    case CONV_XEX_MAC:
        return algorithm == CONV_DES || algorithm == CONV_DES3_TWO_KEYS;
    default:
        return true;
    }
}

ModeCipher cipherOf(const conv_context& context)
{
    const Algorithm& a = kAlgorithms[context.algorithm];
    // The schedule pointer points into the context, so the ModeCipher is only good while the
    // context is.
    return {a.encrypt, a.decrypt, context.keySchedule, a.blockLength, a.aesRounds};
}

// The context is in the state a start with these ids left.
bool matchesStart(int algorithm, int mode, const conv_context* context)
{
    // context->algorithm must equal an id that passed algorithmFor, so cipherOf's
    // kAlgorithms[context->algorithm] stays in range.
    return context && algorithmFor(algorithm) && mode_known(mode) && context->algorithm == uint32_t(algorithm)
           && context->mode == uint32_t(mode);
}

// Mode 10 streaming: chain = E(chain XOR m) XOR m for each block m.
void streamXexMac(const ModeCipher& c, uint8_t* chain, const uint8_t* in, size_t length)
{
    // Callers pass whole blocks: conv_do_mode checks the length, and the final tails are 16 or 24
    // bytes.
    for (size_t off = 0; off < length; off += c.blockLength) {
        mode_xor(chain, in + off, c.blockLength);
        c.encrypt(c.schedule, chain, chain);
        mode_xor(chain, in + off, c.blockLength);
    }
}

// Mode 9 final: the zero-padded piece chained in under K1, then chain = E(K1, D(K2, chain)).
int finalRetailMac(conv_context* context, int paddingCode, const uint8_t* in, uint8_t* out, size_t* length)
{
    const size_t p = *length;
    // A piece of 8 bytes or more is refused because whole blocks belong to the streaming calls.
    // With p = 0 no extra block is chained in.
    if (paddingCode != CONV_PAD_ZEROS || p > kDesBlockSize - 1)
        return MAP_INVALID_PARAMETER;
    uint8_t* chain = context->chain;
    if (p > 0) {
        uint8_t block[kDesBlockSize] = {};
        mode_copy(block, in, p);
        mode_xor(chain, block, kDesBlockSize);
        des_encrypt(context->keySchedule, chain, chain);
        ct::wipe(block, sizeof block);
    }
    // K2 decrypts the chain and K1 encrypts it again. The MAC stays in the chain as well as being
    // copied out.
    des_decrypt(context->keySchedule + kRetailMacSecondKey, chain, chain);
    des_encrypt(context->keySchedule, chain, chain);
    std::memcpy(out, chain, kDesBlockSize);
    *length = kDesBlockSize;
    return MAP_OK;
}

// Mode 10 final. Tail = piece || 80 || z zero bytes || 00 00 00 00 || message bits (32-bit big-endian), 16 or
// 24 bytes; it is chained in, the key becomes K XOR F0F0...F0 (the schedule of the XOR is the XOR of the
// schedules for DES), and the MAC is E(chain) under that key.
int finalXexMac(conv_context* context, const uint8_t* in, uint8_t* out, size_t* length)
{
    const size_t p = *length;
    // 15 bytes is the most that still fits 24 bytes: p = 15 puts 0x80 at 15, zeros at 16 .. 19 and
    // the bit count at 20 .. 23.
    if (p > 15)
        return MAP_INVALID_PARAMETER;
    const Algorithm& a = kAlgorithms[context->algorithm];
    const ModeCipher cipher = cipherOf(*context);
    uint8_t tail[24] = {};
    mode_copy(tail, in, p);
    tail[p] = 0x80;
    // For p = 5: 0x80 at 5, zeros at 6 .. 11, bit count at 12 .. 15. From p = 8 on, the 0x80 and
    // the four zero bytes no longer fit in 16 bytes.
    const size_t tailLength = p < 8 ? 16 : 24;
    // Counted in 32 bits, so the count wraps modulo 2^32. For example, 16 streamed bytes and p = 5
    // give 168, stored as 00 00 00 A8.
    const uint32_t bits = (context->macByteCount + uint32_t(p)) * 8u;
    tail[tailLength - 4] = uint8_t(bits >> 24);
    tail[tailLength - 3] = uint8_t(bits >> 16);
    tail[tailLength - 2] = uint8_t(bits >> 8);
    tail[tailLength - 1] = uint8_t(bits);
    streamXexMac(cipher, context->chain, tail, tailLength);

    uint8_t maskKey[kDes3TwoKeySize];
    std::memset(maskKey, 0xF0, sizeof maskKey);
    uint32_t maskSchedule[kDes3TwoKeyScheduleWords];
    // The mask schedule comes from the same maker as the key's, so the word-by-word XOR lines up.
    // It changes the context's schedule in place, and conv_stop_mode wipes it on success.
    a.makeEncryptKeys(maskSchedule, maskKey);
    for (size_t i = 0; i < a.scheduleWords; ++i)
        context->keySchedule[i] ^= maskSchedule[i];
    a.encrypt(context->keySchedule, context->chain, context->chain);
    std::memcpy(out, context->chain, a.blockLength);
    *length = a.blockLength;
    ct::wipe(tail, sizeof tail);
    return MAP_OK;
}

} // namespace

int conv_start_mode(int algorithm, int mode, conv_context* context, const uint8_t* key, const uint8_t* iv)
{
    const Algorithm* a = algorithmFor(algorithm);
    // Every check comes before the first write to the context.
    if (!a || !context || !key || !mode_known(mode) || !modeFitsAlgorithm(mode, algorithm) || (readsIv(mode) && !iv))
        return MAP_INVALID_PARAMETER;
    context->blockLength = uint32_t(a->blockLength);
    (usesDecryption(mode) ? a->makeDecryptKeys : a->makeEncryptKeys)(context->keySchedule, key);
    // Clearing all 16 bytes leaves the unused half of an 8-byte chain at zero.
    std::memset(context->chain, 0, sizeof context->chain);
    if (readsIv(mode))
        std::memcpy(context->chain, iv, a->blockLength);
    if (mode == CONV_RETAIL_MAC)
        des_makekeys(context->keySchedule + kRetailMacSecondKey, key + kDesKeySize);
    context->macByteCount = 0;
    // The ids are stored last; the streaming and final calls compare them with the ids passed
    // again.
    context->algorithm = uint32_t(algorithm);
    context->mode = uint32_t(mode);
    return MAP_OK;
}

int conv_do_mode(int algorithm, int mode, conv_context* context, const uint8_t* input, uint8_t* output,
                 size_t length)
{
    if (!matchesStart(algorithm, mode, context))
        return MAP_INVALID_PARAMETER;
    // The length check comes first, so an empty call of any mode succeeds without its pointers
    // being examined.
    if (mode_streams_whole_blocks(mode) && length % context->blockLength != 0)
        return MAP_INVALID_PARAMETER;
    if (length == 0)
        return MAP_OK;
    if (!input || (!output && !mode_is_mac(mode)))
        return MAP_INVALID_PARAMETER;
    const ModeCipher cipher = cipherOf(*context);
    // XEX MAC counts its bytes for the final bit count; every other mode goes through mode_stream.
    if (mode == CONV_XEX_MAC) {
        streamXexMac(cipher, context->chain, input, length);
        context->macByteCount += uint32_t(length);
    } else {
        mode_stream(cipher, mode, context->chain, input, output, length);
    }
    return MAP_OK;
}

int conv_stop_mode(int algorithm, int mode, conv_context* context, int paddingCode, const uint8_t* input,
                   uint8_t* output, size_t* length)
{
    // On entry *length is the final piece's length, and input may be null only when that piece is
    // empty.
    if (!matchesStart(algorithm, mode, context) || !length || (*length && !input))
        return MAP_INVALID_PARAMETER;
    // Output may be null only when nothing can be written: an empty piece, in a non-MAC mode,
    // without padding.
    if (!output && (*length || mode_is_mac(mode) || paddingCode != CONV_PAD_NONE))
        return MAP_INVALID_PARAMETER;
    int status;
    switch (mode) {
    case CONV_RETAIL_MAC:
        status = finalRetailMac(context, paddingCode, input, output, length);
        break;
    case CONV_XEX_MAC:
        status = finalXexMac(context, input, output, length);
        break;
    case CONV_CBC_MAC_ZERO:
        // This mode is finished exactly as CONV_CBC_MAC, but only with zero padding.
        status = paddingCode == CONV_PAD_ZEROS
                     ? mode_final(cipherOf(*context), CONV_CBC_MAC, context->chain, paddingCode, input, output, length)
                     : MAP_INVALID_PARAMETER;
        break;
    default:
        status = mode_final(cipherOf(*context), mode, context->chain, paddingCode, input, output, length);
        break;
    }
    // After a refusal the schedule stays, for another final call or for the owner to wipe.
    if (status == MAP_OK)
        ct::wipe(context->keySchedule, sizeof context->keySchedule);
    return status;
}

int conv_mes(int algorithm, int mode, int paddingCode, const uint8_t* key, const uint8_t* iv,
             const uint8_t* input, uint8_t* output, size_t* length)
{
    if (!length || !algorithmFor(algorithm))
        return MAP_INVALID_PARAMETER;
    const size_t blockLength = kAlgorithms[algorithm].blockLength;
    OneShotSplit split;
    // The split is worked out before any key is made, so a refusal here leaves nothing to wipe.
    int status = mode_split_one_shot(mode, paddingCode, blockLength, *length, &split);
    if (status != MAP_OK)
        return status;
    conv_context context;
    status = conv_start_mode(algorithm, mode, &context, key, iv);
    if (status == MAP_OK)
        status = conv_do_mode(algorithm, mode, &context, input, output, split.streamed);
    size_t finalLength = split.finalPiece;
    if (status == MAP_OK) {
        // MAC modes write only the MAC, at the start of output; the other modes put the final
        // output after the streamed bytes.
        uint8_t* finalOutput = mode_is_mac(mode) ? output : output + split.streamed;
        status = conv_stop_mode(algorithm, mode, &context, paddingCode, input + split.streamed, finalOutput, &finalLength);
    }
    if (status == MAP_OK)
        *length = mode_is_mac(mode) ? finalLength : split.streamed + finalLength;
    // Wiped on every path, including failures after which conv_stop_mode never ran.
    ct::wipe(&context, sizeof context);
    return status;
}
