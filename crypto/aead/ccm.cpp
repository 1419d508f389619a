// CCM, NIST SP 800-38C section 6, over AES: CBC-MAC (CONV_CBC_MAC) for the tag, counter mode (CONV_CTR) for the
// payload and the tag mask.
#include "crypto/aead/ccm.h"

#include "crypto/aead/aead_util.h"
#include "crypto/constant_time.h"

#include <algorithm>
#include <cstring>

using aead::kBlockSize;
using aead::kInvalidParameter;

namespace {

// Runs CCM as three calls that must come in order: the start feeds B0 and the formatted additional
// data into the CBC-MAC and sets up the two counter contexts, the streaming call takes whole
// blocks, and the final call takes the last piece and makes or checks the tag. The state field
// holds kStarted only between a successful start and the final call, so an unstarted or finished
// context is refused. The final call wipes the whole context whatever its result. The one-shot
// form chains all three, streaming the payload rounded down to whole blocks.
constexpr uint32_t kStarted = 0x43434D31;   // "CCM1"

// L=2 gives a 13-byte nonce and payloads up to 65535 bytes; L=8 gives a 7-byte nonce.
bool validParameters(uint8_t L, uint8_t M)
{
    return L >= 2 && L <= 8 && M >= 4 && M <= 16 && M % 2 == 0;
}

int macBlocks(ccm_context* c, const uint8_t* data, size_t length)
{
    return conv_do_mode(static_cast<int>(c->algorithm), CONV_CBC_MAC, &c->mac, data, nullptr,
                        length);
}

// A.2.2: the additional data behind their length encoding, zero-padded to whole blocks.
int macAdditionalData(ccm_context* c, const uint8_t* data, size_t length)
{
    uint8_t block[16] = {};
    size_t used;
    const uint64_t a = length;
    // Example: length 300 (0x012C) gives 01 2C, used 2; 14 data bytes share the first block, then
    // 272 go whole and the last 14 are zero-padded.
    if (a < 0xFF00) {
        block[0] = static_cast<uint8_t>(a >> 8);
        block[1] = static_cast<uint8_t>(a);
        used = 2;
    } else if (a <= 0xFFFFFFFFu) {
        block[0] = 0xFF;
        block[1] = 0xFE;
        for (int i = 0; i < 4; ++i)
            block[2 + i] = static_cast<uint8_t>(a >> (24 - 8 * i));
        used = 6;
    } else {
        block[0] = 0xFF;
        block[1] = 0xFF;
        aead::storeBig64(block + 2, a);
        used = 10;
    }
    // Even with the 10-byte encoding, 6 data bytes share the first block.
    const size_t head = std::min(length, kBlockSize - used);
    std::memcpy(block + used, data, head);
    int status = macBlocks(c, block, kBlockSize);
    const size_t rest = length - head;
    const size_t whole = rest - rest % kBlockSize;
    if (status == 0)
        status = macBlocks(c, data + head, whole);
    if (status == 0 && rest != whole) {
        std::memset(block, 0, sizeof block);
        std::memcpy(block, data + head + whole, rest - whole);
        status = macBlocks(c, block, kBlockSize);
    }
    return status;
}

// A_i = flags(L - 1) || nonce || [i]L.
void counterBlock(uint8_t block[16], uint8_t L, const uint8_t* nonce, uint8_t i)
{
    std::memset(block, 0, 16);
    block[0] = static_cast<uint8_t>(L - 1);
    // Only counters 0 and 1 are built here; the counter mode advances the later ones.
    std::memcpy(block + 1, nonce, 15 - L);
    block[15] = i;
}

void forget(ccm_context* c)
{
    ct::wipe(c, sizeof *c);
}

} // namespace

int conv_start_ccm(int algorithm, uint8_t direction, const uint8_t* key, uint8_t L, uint8_t M, const uint8_t* nonce,
                   const uint8_t* additionalData, size_t additionalDataLength, uint64_t payloadLength,
                   ccm_context* context)
{
    if (!context || !key || !nonce || !aead::isAes(algorithm) || !validParameters(L, M)
        || (additionalDataLength != 0 && !additionalData))
        return kInvalidParameter;
    ccm_context* c = context;
    c->state = 0;
    // On decryption payloadLength includes the tag: 20 bytes with M=8 leave a 12-byte payload.
    if (!direction) {
        if (payloadLength < M)
            return kInvalidParameter;
        payloadLength -= M;
    }
    // The L < 8 guard avoids a 64-bit shift; with L=8 any 64-bit length fits.
    if (L < 8 && (payloadLength >> (8 * L)) != 0)
        return kInvalidParameter;
    c->algorithm = static_cast<uint32_t>(algorithm);

    // A zero IV makes the CBC-MAC chain start from B0 itself.
    const uint8_t zero[16] = {};
    int status = conv_start_mode(algorithm, CONV_CBC_MAC, &c->mac, key, zero);
    if (status != 0)
        return status;

    // B0 (A.2.1): flags 64·Adata + 8·(M - 2)/2 + (L - 1), the nonce, the payload length in L bytes.
    uint8_t b0[16];
    // Example: M=8, L=2 with additional data gives 64 + 24 + 1 = 89.
    b0[0] = static_cast<uint8_t>((additionalDataLength != 0 ? 64 : 0) + 8 * ((M - 2) / 2) + (L - 1));
    std::memcpy(b0 + 1, nonce, 15 - L);
    // The payload length goes big-endian into the last L bytes.
    for (int i = 0; i < L; ++i)
        b0[15 - i] = static_cast<uint8_t>(payloadLength >> (8 * i));
    status = macBlocks(c, b0, kBlockSize);
    if (status == 0 && additionalDataLength != 0)
        status = macAdditionalData(c, additionalData, additionalDataLength);

    uint8_t a[16];
    if (status == 0) {
        // The payload starts at counter 1; counter 0 is kept for masking the tag.
        counterBlock(a, L, nonce, 1);
        status = conv_start_mode(algorithm, CONV_CTR, &c->payload, key, a);
    }
    if (status == 0) {
        counterBlock(a, L, nonce, 0);
        status = conv_start_mode(algorithm, CONV_CTR, &c->tagMask, key, a);
    }
    // Failures from here on wipe the partly keyed context; an earlier failure returns with state
    // already 0.
    if (status != 0) {
        forget(c);
        return status;
    }
    c->remaining = payloadLength;
    c->tagLength = M;
    c->direction = direction;
    // state is set last, so no failure leaves a context that looks started.
    c->state = kStarted;
    return 0;
}

int conv_do_ccm(ccm_context* context, const uint8_t* input, uint8_t* output, size_t length)
{
    // The remaining check refuses more payload than the start announced.
    if (!context || context->state != kStarted || length % kBlockSize != 0 || uint64_t(length) > context->remaining
        || (length != 0 && (!input || !output)))
        return kInvalidParameter;
    ccm_context* c = context;
    const int algorithm = static_cast<int>(c->algorithm);
    int status;
    if (c->direction) {
        // The MAC reads the plain text before output (possibly the same buffer) is written.
        status = macBlocks(c, input, length);
        if (status == 0)
            status = conv_do_mode(algorithm, CONV_CTR, &c->payload, input, output,
                                  length);
    } else {
        // Deciphering comes first so that the MAC absorbs the plain text, as on encryption.
        status = conv_do_mode(algorithm, CONV_CTR, &c->payload, input, output,
                              length);
        if (status == 0)
            status = macBlocks(c, output, length);
    }
    // remaining shrinks only on success, so the final call's count check still matches.
    if (status == 0)
        c->remaining -= length;
    return status;
}

int conv_stop_ccm(ccm_context* context, const uint8_t* input, uint8_t* output, size_t* length)
{
    if (!context || context->state != kStarted || !length)
        return kInvalidParameter;
    ccm_context* c = context;
    const size_t M = c->tagLength;
    const size_t inputLength = *length;
    if (!c->direction && inputLength < M)
        return kInvalidParameter;
    // On decryption the last M input bytes are the tag, never payload.
    const size_t piece = c->direction ? inputLength : inputLength - M;
    // Output may be null when nothing is written to it: the opening of an empty payload.
    const size_t written = c->direction ? piece + M : piece;
    // The piece must be under one block and equal to what is still due, so the total payload
    // equals the announced length.
    if (piece >= kBlockSize || uint64_t(piece) != c->remaining || (inputLength != 0 && !input)
        || (written != 0 && !output))
        return kInvalidParameter;
    const int algorithm = static_cast<int>(c->algorithm);

    // Zero-initialised so that a short last piece is MACed zero-padded; an empty piece adds no
    // block.
    uint8_t padded[16] = {};
    uint8_t T[16];
    uint8_t mask[16];
    uint8_t received[16] = {};
    size_t pieceLength = static_cast<size_t>(piece);
    size_t macLength = 0;
    size_t tagLength = static_cast<size_t>(M);
    int status = 0;
    if (c->direction) {
        if (piece != 0) {
            std::memcpy(padded, input, piece);
            status = macBlocks(c, padded, kBlockSize);
        }
        if (status == 0)
            status = conv_stop_mode(algorithm, CONV_CBC_MAC, &c->mac, CONV_PAD_ZEROS, padded, T, &macLength);
        if (status == 0)
            status = conv_stop_mode(algorithm, CONV_CTR, &c->payload, 0, input, output, &pieceLength);
        if (status == 0)
            status = conv_stop_mode(algorithm, CONV_CTR, &c->tagMask, 0, T, output + piece, &tagLength);
        if (status == 0)
            *length = piece + M;
    } else {
        // The tag is copied out before deciphering can overwrite it.
        std::memcpy(received, input + piece, M);   // output may overlap input
        status = conv_stop_mode(algorithm, CONV_CTR, &c->payload, 0, input, output, &pieceLength);
        if (status == 0 && piece != 0) {
            std::memcpy(padded, output, piece);
            status = macBlocks(c, padded, kBlockSize);
        }
        if (status == 0)
            status = conv_stop_mode(algorithm, CONV_CBC_MAC, &c->mac, CONV_PAD_ZEROS, padded, T, &macLength);
        if (status == 0)
            status = conv_stop_mode(algorithm, CONV_CTR, &c->tagMask, 0, T, mask, &tagLength);
        // The comparison reads all M bytes; only its result is branched on.
        if (status == 0 && !ct::bytesEqual(mask, received, M))
            status = kInvalidParameter;
        // A failed check or step wipes the deciphered piece so no unverified plain text stays.
        if (status != 0)
            ct::wipe(output, piece);
        else
            *length = piece;
    }
    ct::wipe(padded, sizeof padded);
    ct::wipe(T, sizeof T);
    ct::wipe(mask, sizeof mask);
    // The context is wiped, clearing state, on every path past the checks.
    forget(c);
    return status;
}

int conv_mes_ccm(int algorithm, uint8_t direction, const uint8_t* key, uint8_t L, uint8_t M, const uint8_t* nonce,
                 const uint8_t* additionalData, size_t additionalDataLength, const uint8_t* input,
                 size_t inputLength, uint8_t* output, size_t* outputLength)
{
    if (!outputLength)
        return kInvalidParameter;
    ccm_context context;
    int status = conv_start_ccm(algorithm, direction, key, L, M, nonce, additionalData, additionalDataLength,
                                inputLength, &context);
    if (status != 0)
        return status;
    // On decryption the start already refused inputLength below M, so this subtraction cannot
    // wrap.
    const size_t payload = direction ? inputLength : inputLength - M;
    // Example: a 40-byte payload streams 32 bytes; the final call gets 8 (plus the tag on
    // decryption).
    const size_t streamed = payload - payload % kBlockSize;
    status = conv_do_ccm(&context, input, output, streamed);
    // The final call receives everything not streamed, the tag included on decryption.
    size_t finalLength = inputLength - streamed;
    if (status == 0)
        status = conv_stop_ccm(&context, input + streamed, output + streamed, &finalLength);
    forget(&context);
    if (status != 0) {
        // Nothing of an unverified decryption is released (a null output was refused before any writing).
        if (!direction && output)
            ct::wipe(output, payload);
        return status;
    }
    *outputLength = streamed + finalLength;
    return 0;
}
