/*
 * Runs RC2 through the shared block modes with one fixed cipher. The context holds the rc2_makekey
 * schedule, an 8-byte chain and the mode, and cipherOf wraps the schedule into the ModeCipher used
 * by mode_stream and mode_final. rc2_do_mode and rc2_stop_mode act only on a context whose stored
 * mode equals the one passed. rc2_mes runs the start, one streaming call over the streamed part
 * and the final call over one buffer.
 */
#include "crypto/modes/rc2mech.h"

#include "crypto/ciphers/rc2.h"
#include "crypto/constant_time.h"
#include "crypto/modes/block_modes.h"
#include "crypto/numbers/map.h"

#include <cstring>

namespace {

bool rc2Supports(int mode)
{
    // Modes CBC_ENCRYPT through OFB8, plus CBC-MAC and the two ECB modes; no other MAC mode is
    // taken.
    return (mode >= CONV_CBC_ENCRYPT && mode <= CONV_OFB8) || mode == CONV_CBC_MAC || mode == CONV_ECB_ENCRYPT
           || mode == CONV_ECB_DECRYPT;
}

bool readsIv(int mode)
{
    // CBC-MAC and ECB start from a zero chain, so their IV may be null.
    return mode != CONV_CBC_MAC && mode != CONV_ECB_ENCRYPT && mode != CONV_ECB_DECRYPT;
}

ModeCipher cipherOf(const rc2_context& context)
{
    // Block length 8 and no AES round count; both directions read the same schedule.
    return {rc2_do_encrypt, rc2_do_decrypt, context.keySchedule, kRc2BlockSize, 0};
}

bool matchesStart(int mode, const rc2_context* context)
{
    return context && rc2Supports(mode) && context->mode == uint32_t(mode);
}

} // namespace

int rc2_start_mode(int mode, rc2_context* context, const uint8_t* key, int keyLength, int effectiveKeyBits,
                   const uint8_t* iv)
{
    if (!context || !key || !rc2Supports(mode) || (readsIv(mode) && !iv))
        return MAP_INVALID_PARAMETER;
    // rc2_makekey alone decides whether the key length and effective bits are valid, and the chain
    // and mode are written only after it succeeds.
    if (rc2_makekey(key, keyLength, effectiveKeyBits, context->keySchedule) != 0)
        return MAP_INVALID_PARAMETER;
    std::memset(context->chain, 0, sizeof context->chain);
    if (readsIv(mode))
        std::memcpy(context->chain, iv, kRc2BlockSize);
    context->mode = uint32_t(mode);
    return MAP_OK;
}

int rc2_do_mode(int mode, rc2_context* context, const uint8_t* input, uint8_t* output, size_t length)
{
    if (!matchesStart(mode, context))
        return MAP_INVALID_PARAMETER;
    // As in conv_do_mode, an empty call passes before the pointers are examined.
    if (mode_streams_whole_blocks(mode) && length % kRc2BlockSize != 0)
        return MAP_INVALID_PARAMETER;
    if (length == 0)
        return MAP_OK;
    // CBC-MAC is the only mode here that writes nothing while streaming.
    if (!input || (!output && mode != CONV_CBC_MAC))
        return MAP_INVALID_PARAMETER;
    mode_stream(cipherOf(*context), mode, context->chain, input, output, length);
    return MAP_OK;
}

int rc2_stop_mode(int mode, rc2_context* context, int paddingCode, const uint8_t* input, uint8_t* output,
                  size_t* length)
{
    if (!matchesStart(mode, context) || !length || (*length && !input))
        return MAP_INVALID_PARAMETER;
    // Output may be null only for an empty piece, outside CBC-MAC, without padding.
    if (!output && (*length || mode == CONV_CBC_MAC || paddingCode != CONV_PAD_NONE))
        return MAP_INVALID_PARAMETER;
    const int status = mode_final(cipherOf(*context), mode, context->chain, paddingCode, input, output, length);
    // The schedule is wiped only on success, so after a refusal it remains for the owner to wipe.
    if (status == MAP_OK)
        ct::wipe(context->keySchedule, sizeof context->keySchedule);
    return status;
}

int rc2_mes(int mode, int paddingCode, const uint8_t* key, int keyLength, int effectiveKeyBits, const uint8_t* iv,
            const uint8_t* input, uint8_t* output, size_t* length)
{
    if (!length || !rc2Supports(mode))
        return MAP_INVALID_PARAMETER;
    OneShotSplit split;
    // The split into streamed part and final piece is decided before any key is made.
    int status = mode_split_one_shot(mode, paddingCode, kRc2BlockSize, *length, &split);
    if (status != MAP_OK)
        return status;
    rc2_context context;
    status = rc2_start_mode(mode, &context, key, keyLength, effectiveKeyBits, iv);
    if (status == MAP_OK)
        status = rc2_do_mode(mode, &context, input, output, split.streamed);
    size_t finalLength = split.finalPiece;
    if (status == MAP_OK) {
        // The CBC-MAC goes to the start of output; the other modes append after the streamed
        // bytes.
        uint8_t* finalOutput = mode == CONV_CBC_MAC ? output : output + split.streamed;
        status = rc2_stop_mode(mode, &context, paddingCode, input + split.streamed, finalOutput, &finalLength);
    }
    if (status == MAP_OK)
        *length = mode == CONV_CBC_MAC ? finalLength : split.streamed + finalLength;
    // The local context is wiped whether or not the calls succeeded.
    ct::wipe(&context, sizeof context);
    return status;
}
