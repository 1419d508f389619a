// ISO/IEC 9796-1 digital signatures with message recovery: redundancy, signing, checking and opening.
// Message bytes are numbered from the least significant: message byte 0 becomes the rightmost byte.
#include "crypto/rsa/rsamech.h"

#include "crypto/primes/scratch.h"

#include <algorithm>
#include <cstring>
#include <vector>

using tolvenar::ScratchNumbers;

namespace {

// ISO/IEC 9796-1 nibble permutation π and its inverse.
constexpr uint8_t kShadow[16] = {0xE, 0x3, 0x5, 0x8, 0x9, 0x4, 0x2, 0xF, 0x0, 0xD, 0xB, 0x6, 0x7, 0xA, 0xC, 0x1};
constexpr uint8_t kShadowInverse[16] = {0x8, 0xF, 0x6, 0x1, 0x5, 0x2, 0xB, 0xC,
                                        0x3, 0x4, 0xD, 0xA, 0xE, 0x9, 0x0, 0x7};

// Each half of b goes through the permutation table on its own: the high nibble's image becomes
// the result's high nibble, the low nibble's image its low nibble.
uint8_t shadow(uint8_t b)
{
    return static_cast<uint8_t>(kShadow[b >> 4] << 4 | kShadow[b & 15]);
}

// x mod 16 (0 for zero).
uint32_t lowNibble(const dig* x)
{
    // x[0] is the word count and x[1] the least significant word, so a zero count gives 0 without
    // reading x[1].
    return x[0] == 0 ? 0 : x[1] & 15;
}

uint8_t byteAt(const dig* x, size_t i)
{
    // Byte i sits in word i/4 + 1 at a shift of 8·(i % 4); for example, i = 5 is word 2, shift 8.
    // A byte past the stored words reads as 0, so callers may index beyond the number's length.
    const size_t word = i / 4 + 1;
    return word > x[0] ? 0 : static_cast<uint8_t>(x[word] >> (8 * (i % 4)));
}

// The caller's bytes in the library's order (order 1 as they are, 0 reversed); false for another order.
bool inLibraryOrder(const uint8_t* message, size_t length, int order, std::vector<uint8_t>& out)
{
    if (order != 0 && order != 1)
        return false;
    // The bytes are always copied, so reversing them for order 0 leaves the caller's buffer as it
    // is.
    out.assign(message, message + length);
    if (order == 0)
        std::reverse(out.begin(), out.end());
    return true;
}

// s must lie below n and not above n - s (the smaller of the two signature forms).
bool canonicalSignature(const dig* n, const dig* s, ScratchNumbers& scratch, map_status& status)
{
    if (map_compare(s, n) >= 0)
        return false;
    dig* rest = scratch.take(n[0] + 5);
    if (!rest) {
        status = MAP_ALLOCATION;
        return false;
    }
    // rest = n − s; accepting only s ≤ rest admits just the smaller form, the one rsa_sign
    // returns.
    map_sub(n, s, rest);
    return map_compare(s, rest) <= 0;
}

} // namespace

map_status rsa_put_9796redun(const uint8_t* message, size_t length, dig* out, int ks)
{
    // An empty message is one zero byte, as the token framework passes it.
    static const uint8_t kZero = 0;
    if (length == 0) {
        message = &kZero;
        length = 1;
    }
    // Each message byte takes two bytes (itself and its shadow), so 16·L bits must fit in ks + 1;
    // ks = 1023 allows L up to 64.
    if (ks < 0 || 16 * uint64_t(length) > uint64_t(ks) + 1)
        return MAP_INVALID_PARAMETER;
    // top is the byte holding bit ks and B the byte count: for ks = 1023, top = 127 and B = 128.
    const size_t top = static_cast<size_t>(ks) / 8;
    const size_t B = top + 1;
    std::vector<uint8_t> r((B + 3) / 4 * 4, 0);
    // B/2 pairs, each a message byte (cycling through the message by i % length) followed by its
    // shadow.
    for (size_t i = 0; i < B / 2; ++i) {
        const uint8_t m = message[i % length];
        r[2 * i] = m;
        r[2 * i + 1] = shadow(m);
    }
    // An even top leaves B odd, so the last byte has no partner and takes the next message byte
    // alone: for ks = 1031, bytes 0..127 are paired and byte 128 gets message[64 % L].
    if (top % 2 == 0)
        r[top] = message[(B / 2) % length];
    // Flips bit 0 of the shadow in the last message byte's pair; rsa_9796_recover finds this pair
    // as the first broken one, with h = 1.
    r[2 * length - 1] ^= 1;   // padding indicator: a message of whole bytes
    // Clears bit ks and everything above it in the top byte; for ks = 1023, the mask 0x7F keeps
    // bits 0–6 of byte 127.
    r[top] &= static_cast<uint8_t>((1u << (ks % 8)) - 1);
    // Sets bit ks − 1, so topb of the result is ks − 1, which rsa_9796_recover requires of J.
    r[(ks - 1) / 8] |= static_cast<uint8_t>(1u << ((ks - 1) % 8));
    // Byte 0's low nibble moves up and 6 fills the low nibble, so R mod 16 = 6, the value checked
    // on opening. Byte 0's old high nibble is lost and is rebuilt from byte 1 on recovery.
    r[0] = static_cast<uint8_t>(r[0] << 4 | 6);
    const map_status status = map_sreadb(MAP_LITTLE_ENDIAN, static_cast<uint32_t>(B), r.data(), out);
    // r holds message-derived bytes, so it is wiped before it is freed.
    explicit_bzero(r.data(), r.size());
    return status;
}

map_status rsa_sign(dig* out, const uint8_t* message, size_t length, const private_modulus* record)
{
    const dig* n = record->n;
    ScratchNumbers scratch;
    dig* R = scratch.take(n[0] + 5);
    dig* other = scratch.take(n[0] + 5);
    if (!R || !other)
        return MAP_ALLOCATION | scratch.release();
    // The redundancy is built for topb(n), giving it one bit fewer than n.
    map_status status = rsa_put_9796redun(message, length, R, map_topb(n));
    if (status == MAP_OK)
        status = map_exp_chinese(R, record, out);
    if (status == MAP_OK) {
        map_sub(n, out, other);
        // This keeps the smaller of s and n − s, the only form canonicalSignature accepts.
        if (map_compare(other, out) < 0)
            map_copy(other, out);
    }
    return status | scratch.release();
}

map_status rsa_9796_sign(dig* out, const uint8_t* message, size_t length, const private_modulus* record, int order)
{
    std::vector<uint8_t> m;
    if (!inLibraryOrder(message, length, order, m))
        return MAP_INVALID_PARAMETER;
    return rsa_sign(out, m.data(), m.size(), record);
}

map_status rsa_check(const dig* n, const dig* e, const dig* s, const uint8_t* message, size_t length)
{
    ScratchNumbers scratch;
    map_status status = MAP_OK;
    if (!canonicalSignature(n, s, scratch, status))
        return (status != MAP_OK ? status : MAP_SIGNATURE_NOT_VERIFIED) | scratch.release();
    dig* modulus = scratch.copyOf(n);
    dig* R = scratch.take(n[0] + 5);
    dig* J = scratch.take(n[0] + 5);
    if (!modulus || !R || !J)
        return MAP_ALLOCATION | scratch.release();
    status = rsa_put_9796redun(message, length, R, map_topb(n));
    if (status == MAP_OK)
        status = map_exp(s, e, modulus, J);
    if (status != MAP_OK)
        return status | scratch.release();
    // A signature made as n − R^d opens to n − R, so a J whose low nibble is not 6 is tried again
    // as n − J.
    if (lowNibble(J) != 6) {
        map_sub(n, J, J);
        if (lowNibble(J) != 6)
            return MAP_SIGNATURE_NOT_VERIFIED | scratch.release();
    }
    // The opened value must equal the redundancy rebuilt from the claimed message in every bit.
    return (map_compare(J, R) == 0 ? MAP_OK : MAP_SIGNATURE_NOT_VERIFIED) | scratch.release();
}

map_status rsa_9796_check(const dig* n, const dig* e, const dig* s, const uint8_t* message, size_t length, int order)
{
    std::vector<uint8_t> m;
    if (!inLibraryOrder(message, length, order, m))
        return MAP_INVALID_PARAMETER;
    return rsa_check(n, e, s, m.data(), m.size());
}

map_status rsa_9796_recover(const dig* n, const dig* e, const dig* s, uint8_t* out, int* length)
{
    ScratchNumbers scratch;
    map_status status = MAP_OK;
    if (!length)
        return MAP_INVALID_PARAMETER;
    if (!canonicalSignature(n, s, scratch, status))
        return (status != MAP_OK ? status : MAP_SIGNATURE_NOT_VERIFIED) | scratch.release();
    dig* modulus = scratch.copyOf(n);
    dig* J = scratch.take(2 * n[0] + 6);
    dig* t = scratch.take(2 * n[0] + 6);
    if (!modulus || !J || !t)
        return MAP_ALLOCATION | scratch.release();
    status = map_exp(s, e, modulus, J);
    if (status != MAP_OK)
        return status | scratch.release();

    // Undo the choice between J and n - J (and, for an even e, the Rabin-Williams forms).
    bool opens;
    // With an odd e, the only undoing needed is the same n − J choice that rsa_check makes.
    if (e[0] != 0 && (e[1] & 1) != 0) {
        if (lowNibble(J) != 6)
            map_sub(n, J, J);
        opens = lowNibble(J) == 6;
    } else {
        // J becomes 2(n − J) here, or 2J on the next test. Doubling makes J even, so a J changed
        // by one of these tests is not changed by the later ones.
        if ((lowNibble(J) & 7) == 2) {
            map_sub(n, J, t);
            map_add(t, t, J);
        }
        if ((lowNibble(J) & 7) == 3)
            map_add(J, J, J);
        if ((lowNibble(J) & 7) == 7)
            map_sub(n, J, J);
        opens = lowNibble(J) == 6;
    }
    const int32_t k = map_topb(n);
    // J must have exactly k bits, as the redundancy built for ks = k does.
    if (!opens || map_topb(J) != k - 1)
        return MAP_SIGNATURE_NOT_VERIFIED | scratch.release();

    // T: byte 0 rebuilt from the nibbles of J's lowest two bytes, then J's bytes from byte 1.
    const size_t z = static_cast<size_t>(k + 14) / 16;
    // z pairs cover J's bits: for k = 1023, z = 64 and T has 128 bytes.
    std::vector<uint8_t> T(2 * z);
    const uint8_t low0 = byteAt(J, 0);
    const uint8_t low1 = byteAt(J, 1);
    // Byte 1 is the shadow of message byte 0, so its high nibble maps back through the inverse
    // table to that byte's high nibble. J's byte 0 holds the low nibble in its own high nibble.
    T[0] = static_cast<uint8_t>(kShadowInverse[low1 >> 4] << 4 | (low0 >> 4));
    for (size_t i = 1; i < 2 * z; ++i)
        T[i] = byteAt(J, i);

    // The first pair that breaks the shadow relation marks the message's end.
    size_t end = z;
    uint8_t h = 0;
    for (size_t i = 0; i < z; ++i) {
        // h is the low-nibble difference that rsa_put_9796redun XORed into this pair's shadow
        // byte.
        if (shadow(T[2 * i]) != T[2 * i + 1]) {
            end = i;
            h = static_cast<uint8_t>((shadow(T[2 * i]) ^ T[2 * i + 1]) & 15);
            break;
        }
    }
    // Fails when no pair is broken, when h is outside 1..8, or when the message byte has bits set
    // at or above 9 − h; with h = 1 the shift is by 8 and this part always passes.
    if (end == z || h < 1 || h > 8 || (T[2 * end] >> (9 - h)) != 0)
        return MAP_SIGNATURE_NOT_VERIFIED | scratch.release();
    const size_t L = end + 1;
    std::vector<uint8_t> M(L);
    for (size_t j = 0; j < L; ++j)
        M[j] = T[2 * j];

    // The redundancy rebuilt from M must agree with T on all of J's bits.
    std::vector<uint8_t> U(2 * z);
    for (size_t j = 0; j < z; ++j) {
        U[2 * j] = M[j % L];
        U[2 * j + 1] = shadow(U[2 * j]);
    }
    U[2 * end + 1] ^= h;
    const int32_t jTop = map_topb(J);
    // Only bits below topb(J) are compared: for k = 1023, jTop = 1022, so bytes 0..126 are
    // compared whole and byte 127 under mask 0x3F.
    const size_t whole = static_cast<size_t>(jTop) / 8;
    const uint8_t mask = static_cast<uint8_t>((1u << (jTop % 8)) - 1);
    bool agrees = std::memcmp(U.data(), T.data(), whole) == 0;
    if (whole < U.size())
        agrees = agrees && ((U[whole] ^ T[whole]) & mask) == 0;
    if (!agrees)
        return MAP_SIGNATURE_NOT_VERIFIED | scratch.release();

    // room is read before *length is overwritten, so the needed length is reported even when the
    // room is too small.
    const int room = *length;
    *length = static_cast<int>(L);
    if (room < 0 || static_cast<size_t>(room) < L)
        return MAP_INVALID_PARAMETER | scratch.release();
    // M is least significant first, and out receives it reversed.
    for (size_t j = 0; j < L; ++j)
        out[j] = M[L - 1 - j];
    return scratch.release();
}
