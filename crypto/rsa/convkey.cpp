// Carrying a symmetric key under RSA: draw it, encipher it raw, with random filling or as a PKCS#1 v1.5
// block of type 2, and decipher it. Data byte 0 is the least significant byte of the number.
#include "crypto/rsa/rsamech.h"

#include "crypto/primes/scratch.h"

#include <algorithm>
#include <cstring>
#include <vector>

using tolvenar::ScratchNumbers;

namespace {

constexpr size_t kMinimumFiller = 8;   // PKCS#1 v1.5, 7.2.1: PS is at least eight octets

// A non-zero filler byte, redrawn while the generator gives 0.
map_status nonZeroByte(csprgbg_state* generator, uint8_t* out)
{
    do {
        const map_status status = csprgbg_bytes(generator, out, 1);
        if (status != MAP_OK)
            return status;
    } while (*out == 0);
    return MAP_OK;
}

// x := the type-2 block: read most significant first, 00 02 PS 00 and the data in reverse order.
map_status blockType2(csprgbg_state* generator, const dig* n, const uint8_t* data, size_t length, dig* x)
{
    const size_t K = static_cast<size_t>(map_topb(n)) / 8 + 1;
    if (K < kMinimumFiller + 3 || length > K - kMinimumFiller - 3)
        return MAP_INVALID_PARAMETER;
    std::vector<uint8_t> block(K, 0);   // little-endian: block[K - 1] is the most significant byte
    block[K - 2] = 2;
    map_status status = MAP_OK;
    for (size_t i = length + 1; status == MAP_OK && i <= K - 3; ++i)
        status = nonZeroByte(generator, &block[i]);
    if (length != 0)
        std::memcpy(block.data(), data, length);
    if (status == MAP_OK)
        status = map_sreadb(MAP_LITTLE_ENDIAN, static_cast<uint32_t>(K), block.data(), x);
    explicit_bzero(block.data(), block.size());
    return status;
}

// x := a random number below n with the data in its low bytes and bit topb(n) cleared.
map_status blockRandom(csprgbg_state* generator, const dig* n, const uint8_t* data, size_t length, dig* x)
{
    ScratchNumbers scratch;
    dig* zero = scratch.take(5);
    dig* low = scratch.take(length / 4 + 6);
    if (!zero || !low)
        return MAP_ALLOCATION | scratch.release();
    map_status status = csprgbg_range(generator, zero, n, x);
    if (status != MAP_OK)
        return status | scratch.release();
    // Replace the low `length` bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(x[0]) * 4 + length, 0);
    for (size_t i = 0; i < static_cast<size_t>(x[0]) * 4; ++i)
        bytes[i] = static_cast<uint8_t>(x[1 + i / 4] >> (8 * (i % 4)));
    if (length != 0)
        std::memcpy(bytes.data(), data, length);
    const size_t used = std::max<size_t>(static_cast<size_t>(x[0]) * 4, length);
    status = map_sreadb(MAP_LITTLE_ENDIAN, static_cast<uint32_t>(used), bytes.data(), x);
    explicit_bzero(bytes.data(), bytes.size());
    const int32_t top = map_topb(n);
    if (status == MAP_OK && map_testbit(x, static_cast<uint32_t>(top)))
        map_clearbit(x, static_cast<uint32_t>(top));
    return status | scratch.release();
}

} // namespace

map_status rsa_gen_conv_key(csprgbg_state* generator, uint8_t* buffer, size_t length)
{
    return csprgbg_bytes(generator, buffer, length);
}

map_status rsa_encr_conv_key(csprgbg_state* generator, const dig* n, const dig* e, dig* out, const uint8_t* data,
                             size_t length, int type)
{
    if (type < 0 || type > 2 || n[0] == 0 || (length != 0 && !data))
        return MAP_INVALID_PARAMETER;
    ScratchNumbers scratch;
    dig* x = scratch.take(std::max<size_t>(n[0], length / 4 + 1) + 5);
    dig* modulus = scratch.copyOf(n);
    if (!x || !modulus)
        return MAP_ALLOCATION | scratch.release();
    map_status status;
    if (type == 1) {
        status = map_sreadb(MAP_LITTLE_ENDIAN, static_cast<uint32_t>(length), data, x);
        if (status == MAP_OK && map_compare(x, n) >= 0)
            status = MAP_INVALID_PARAMETER;
    } else if (type == 2) {
        status = blockType2(generator, n, data, length, x);
    } else {
        status = length > static_cast<size_t>(map_topb(n)) / 8 ? MAP_INVALID_PARAMETER
                                                                : blockRandom(generator, n, data, length, x);
    }
    if (status == MAP_OK)
        status = map_exp(x, e, modulus, out);
    return status | scratch.release();
}

map_status rsa_decr_conv_key(const dig* c, uint8_t* buffer, size_t length, const private_modulus* record)
{
    ScratchNumbers scratch;
    dig* x = scratch.take(record->n[0] + 5);
    if (!x)
        return MAP_ALLOCATION | scratch.release();
    const map_status status = map_exp_chinese(c, record, x);
    if (status == MAP_OK)
        for (size_t i = 0; i < length; ++i)
            buffer[i] = i / 4 < x[0] ? static_cast<uint8_t>(x[1 + i / 4] >> (8 * (i % 4))) : 0;
    return status | scratch.release();
}
