/*
 * Streams a block cipher (RC2 or the conv engines) over data that arrives in pieces of any length.
 * Start zeroes the context and sets the reserve. Each update runs the whole blocks it can and
 * keeps the rest in the pending buffer. Stop runs what the update leaves and lets the engine
 * finish it with padding or the MAC. A padded decryption reserves one block, so at least that much
 * stays pending until stop. Update and stop share checkRoom's length protocol, and stop wipes the
 * pending buffer and leaves it empty.
 */
#include "pkcs11/framework/mechanisms/myconv.h"

#include <cstring>

#include "crypto/numbers/map.h"

namespace {

bool isMac(int mode) { return mode == CONV_CBC_MAC; }

bool isDecryption(int mode) { return mode == CONV_CBC_DECRYPT || mode == CONV_ECB_DECRYPT; }

bool isPaddedEncryption(int mode, int paddingCode)
{
    return paddingCode != CONV_PAD_NONE && (mode == CONV_CBC_ENCRYPT || mode == CONV_ECB_ENCRYPT);
}

// RC2 has its own engine and context member; every other algorithm id goes to the conv engine.
int engineRun(int alg, int mode, myconv_context* context, const uint8_t* in, uint8_t* out, std::size_t length)
{
    if (alg == MYCONV_RC2)
        return rc2_do_mode(mode, &context->engine.rc2, in, out, length);
    return conv_do_mode(alg, mode, &context->engine.conv, in, out, length);
}

int engineStop(int alg, int mode, myconv_context* context, int paddingCode, const uint8_t* in, uint8_t* out,
               std::size_t* length)
{
    if (alg == MYCONV_RC2)
        return rc2_stop_mode(mode, &context->engine.rc2, paddingCode, in, out, length);
    return conv_stop_mode(alg, mode, &context->engine.conv, paddingCode, in, out, length);
}

// The length protocol shared by the update and the finish: a null output asks, a short one is refused.
int checkRoom(uint8_t* out, std::size_t* outLength, std::size_t needed)
{
    // A null output still gets MAP_OK, with the needed length written back; a short one gets
    // MAP_ALLOCATION and the same length.
    const bool fits = out != nullptr && *outLength >= needed;
    const int status = out == nullptr ? MAP_OK : (fits ? MAP_OK : MAP_ALLOCATION);
    if (!fits)
        *outLength = needed;
    return status;
}

} // namespace

std::size_t myconv_block_length(int alg, const myconv_context* context)
{
    return alg == MYCONV_RC2 ? 8 : context->engine.conv.blockLength;
}

int myconv_start_mode(int alg, int mode, myconv_context* context, int paddingCode, const uint8_t* key,
                      int keyLength, int effectiveBits, const uint8_t* iv)
{
    std::memset(context, 0, sizeof *context);
    const int status = alg == MYCONV_RC2
                           ? rc2_start_mode(mode, &context->engine.rc2, key, keyLength, effectiveBits, iv)
                           : conv_start_mode(alg, mode, &context->engine.conv, key, iv);
    if (status != MAP_OK)
        return status;
    const bool holdsLastBlock = isDecryption(mode) && paddingCode != CONV_PAD_NONE;
    // Only a padded decryption holds back a block, so the block carrying the padding is left for
    // the engine's stop.
    context->reserve = holdsLastBlock ? static_cast<uint32_t>(myconv_block_length(alg, context)) : 0;
    return MAP_OK;
}

int myconv_do_mode(int alg, int mode, myconv_context* context, int /*paddingCode*/, const uint8_t* in,
                   std::size_t inLength, uint8_t* out, std::size_t* outLength)
{
    const std::size_t B = myconv_block_length(alg, context);
    const std::size_t P = context->pendingCount;
    const std::size_t R = context->reserve;
    const std::size_t T = P + inLength;
    // T < P catches the sum wrapping around.
    if (T < P || (inLength > 0 && in == nullptr))
        return MAP_INVALID_PARAMETER;
    // The first chunk goes through the pending buffer (at most two blocks), the bulk straight from the input.
    const std::size_t first = T < B + R ? 0 : (T < 2 * B + R ? B : 2 * B);
    const std::size_t bulk = T < first + B + R ? 0 : T - first - R - (T - R) % B;
    // A MAC writes nothing until stop, so it needs no room and reports zero output.
    if (isMac(mode)) {
        out = nullptr;
        *outLength = 0;
    } else {
        const int room = checkRoom(out, outLength, first + bulk);
        if (out == nullptr || room != MAP_OK)
            return room;
    }

    std::size_t consumed = 0;
    if (first > 0) {
        if (first > P) {
            consumed = first - P;
            std::memcpy(context->pending + P, in, consumed);
        }
        const int status = engineRun(alg, mode, context, context->pending, out, first);
        if (status != MAP_OK)
            return status;
        // When pending held more than first, the surplus moves to its front.
        const std::size_t left = first > P ? 0 : P - first;
        std::memmove(context->pending, context->pending + first, left);
        context->pendingCount = static_cast<uint32_t>(left);
    }
    if (bulk > 0) {
        const int status = engineRun(alg, mode, context, in + consumed, out ? out + first : nullptr, bulk);
        if (status != MAP_OK)
            return status;
        consumed += bulk;
    }
    // Whatever was not run is appended to pending; by the choice of first and bulk at least R
    // bytes remain there.
    const std::size_t rest = inLength - consumed;
    if (rest > 0)
        std::memcpy(context->pending + context->pendingCount, in + consumed, rest);
    context->pendingCount += static_cast<uint32_t>(rest);
    if (!isMac(mode))
        *outLength = first + bulk;
    return MAP_OK;
}

int myconv_stop_mode(int alg, int mode, myconv_context* context, int paddingCode, const uint8_t* in,
                     std::size_t inLength, uint8_t* out, std::size_t* outLength)
{
    const std::size_t B = myconv_block_length(alg, context);
    const std::size_t T = context->pendingCount + inLength;
    if (T < inLength)
        return MAP_INVALID_PARAMETER;
    std::size_t needed = T;
    if (isMac(mode))
        needed = B;
    else if (isPaddedEncryption(mode, paddingCode))
        needed = (T / B + 1) * B;
    const int room = checkRoom(out, outLength, needed);
    if (out == nullptr || room != MAP_OK)
        return room;

    // The update may use the whole output; its reported length tells where the engine's final
    // output starts.
    std::size_t updateLength = *outLength;
    int status = myconv_do_mode(alg, mode, context, paddingCode, in, inLength, out, &updateLength);
    if (status != MAP_OK)
        return status;
    // After the update a padded decryption must still hold the reserved block, or there is nothing
    // to carry the padding.
    if (isDecryption(mode) && paddingCode != CONV_PAD_NONE && context->pendingCount < B)
        return MAP_INVALID_PARAMETER;
    std::size_t finalLength = context->pendingCount;
    status = engineStop(alg, mode, context, paddingCode, context->pending, out + updateLength, &finalLength);
    if (status != MAP_OK)
        return status;
    // The buffered bytes are wiped so none of the data stays in the context after the operation
    // ends.
    explicit_bzero(context->pending, sizeof context->pending);
    context->pendingCount = 0;
    *outLength = updateLength + finalLength;
    return MAP_OK;
}
