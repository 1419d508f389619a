// Raw RSA and the ISO/IEC 9796 functions over the crypto library's numbers. Numbers are held by Number,
// whose release (map_xfree) wipes them; an allocation failure (std::bad_alloc) becomes CKR_HOST_MEMORY at each
// function's edge.
#include "pkcs11/framework/P11RsaRaw.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include <memory>

#include "crypto/constant_time.h"
#include "crypto/hashes/HashMechanism.h"
#include "crypto/primes/mapprime.h"
#include "crypto/rsa/rsamech.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11RsaPadding.h"
#include "pkcs11/framework/P11Session.h"

namespace {

struct NumberFree {
    void operator()(dig* x) const { map_xfree(x); }
};
using Number = std::unique_ptr<dig, NumberFree>;

Number allocate(uint32_t words)
{
    dig* x = map_xalloc(words);
    if (x == nullptr)
        throw std::bad_alloc();
    x[0] = 0;
    return Number(x);
}

constexpr int kBlindingAttempts = 8;
constexpr CK_ULONG kMaxNumberBytes = 1u << 20;

// Room for a number of `bytes` bytes and the library's spare words.
uint32_t wordsFor(CK_ULONG bytes) { return static_cast<uint32_t>(bytes / 4 + 6); }

Number fromBytes(const CK_BYTE* bytes, CK_ULONG length)
{
    Number x = allocate(wordsFor(length));
    if (length > 0 && map_sreadb(MAP_BIG_ENDIAN, static_cast<uint32_t>(length), bytes, x.get()) != MAP_OK)
        throw std::bad_alloc();
    return x;
}

// A number of room for products of two numbers below n.
Number productRoom(const dig* n) { return allocate(2 * n[0] + 6); }

CK_RV readNumber(P11Obj* key, CK_ATTRIBUTE_TYPE type, Number* number)
{
    dig* value = nullptr;
    const CK_RV rv = P11Obj_getAndAllocAttributeAsDig(key, type, &value);
    if (rv == CKR_OK)
        *number = Number(value);
    return rv;
}

// The modulus and the public exponent of a key.
CK_RV readPublicKey(P11Obj* key, Number* n, Number* e)
{
    const CK_RV rv = readNumber(key, CKA_MODULUS, n);
    return rv == CKR_OK ? readNumber(key, CKA_PUBLIC_EXPONENT, e) : rv;
}

// The key's numbers that a private operation reads.
struct PrivateKey {
    Number n, e, d, p, q, dp, dq, qInverse;
    bool hasPublicExponent = false;
    bool crt = false;
};

CK_RV readPrivateKey(P11Obj* key, PrivateKey* k)
{
    const struct {
        CK_ATTRIBUTE_TYPE type;
        Number* number;
    } parts[] = {{CKA_MODULUS, &k->n},     {CKA_PRIME_1, &k->p},     {CKA_PRIME_2, &k->q},
                 {CKA_EXPONENT_1, &k->dp}, {CKA_EXPONENT_2, &k->dq}, {CKA_COEFFICIENT, &k->qInverse},
                 {CKA_PRIVATE_EXPONENT, &k->d}};
    for (const auto& part : parts) {
        const CK_RV rv = readNumber(key, part.type, part.number);
        if (rv != CKR_OK)
            return rv;
    }
    if (k->n.get()[0] == 0)
        return CKR_GENERAL_ERROR;
    const CK_RV rv = readNumber(key, CKA_PUBLIC_EXPONENT, &k->e);
    if (rv != CKR_OK && rv != CKR_TEMPLATE_INCOMPLETE)
        return rv;
    k->hasPublicExponent = rv == CKR_OK && k->e.get()[0] != 0;
    k->crt = k->p.get()[0] != 0 && k->q.get()[0] != 0 && k->dp.get()[0] != 0 && k->dq.get()[0] != 0 &&
             k->qInverse.get()[0] != 0;
    return CKR_OK;
}

// out := c^d mod n, by the Chinese remainders when the key has them. Both forms run the fixed-window
// exponentiation whose steps and table reads do not depend on the private exponents' bits.
map_status exponentiate(const PrivateKey& k, const dig* c, dig* out)
{
    if (!k.crt)
        return map_mexp_consttime(c, k.d.get(), static_cast<uint32_t>(map_topb(k.n.get()) + 1), k.n.get(), out);
    const private_modulus record{k.n.get(), k.p.get(), k.q.get(), k.dp.get(), k.dq.get(), nullptr,
                                 k.qInverse.get()};
    return map_exp_chinese_consttime(c, &record, out);
}

// out := r^-1 mod n. With the Chinese-remainder values, from the inverses modulo p and q, which cost half of
// one modulo n: Euclid's steps grow with the length, and each step with it too.
map_status inverse(const PrivateKey& k, const dig* r, dig* out)
{
    if (!k.crt)
        return map_inv(r, k.n.get(), out);
    const dig* p = k.p.get();
    const dig* q = k.q.get();
    Number reduced = productRoom(k.n.get());
    Number inverseP = productRoom(k.n.get());
    Number inverseQ = productRoom(k.n.get());
    Number difference = productRoom(k.n.get());
    Number h = productRoom(k.n.get());
    Number pWork = productRoom(k.n.get());
    map_copy(p, pWork.get());
    // r^-1 mod p and mod q, then Garner: x = iq + q ((ip - iq) q^-1 mod p).
    map_status status = map_fulldiv(r, p, nullptr, reduced.get());
    if (status == MAP_OK)
        status = map_inv(reduced.get(), p, inverseP.get());
    if (status == MAP_OK)
        status = map_fulldiv(r, q, nullptr, reduced.get());
    if (status == MAP_OK)
        status = map_inv(reduced.get(), q, inverseQ.get());
    if (status == MAP_OK)
        status = map_fulldiv(inverseQ.get(), p, nullptr, reduced.get());
    if (status == MAP_OK) {
        map_add(inverseP.get(), p, difference.get());
        status = map_sub(difference.get(), reduced.get(), h.get());
    }
    if (status == MAP_OK)
        status = map_mmul(h.get(), k.qInverse.get(), difference.get(), pWork.get());
    if (status == MAP_OK) {
        map_mul(difference.get(), q, h.get());
        map_add(h.get(), inverseQ.get(), out);
    }
    return status;
}

// out := c^d mod n for c below n, blinded with r^e for a fresh r and checked with e. A key without its public
// exponent can have neither, and is refused.
CK_RV privateOperation(P11Session* session, const PrivateKey& k, const dig* c, dig* out)
{
    const dig* n = k.n.get();
    if (!k.hasPublicExponent)
        return CKR_TEMPLATE_INCOMPLETE;

    const CK_ULONG nBytes = map_log256(n);
    std::vector<CK_BYTE> random(nBytes + 8);
    Number r = allocate(wordsFor(random.size()) + 3);
    Number rInverse = productRoom(n);
    Number nWork = productRoom(n);
    map_copy(n, nWork.get());
    CK_RV rv = CKR_GENERAL_ERROR;
    for (int attempt = 0; attempt < kBlindingAttempts && rv != CKR_OK; ++attempt) {
        // 16 bytes of the token's generator, stretched over the modulus and 64 bits more by MGF1 with
        // SHA-256: the generator spends a modular squaring on every byte it gives.
        CK_BYTE seed[16];
        rv = P11Session_generateRandom(session, seed, sizeof seed);
        if (rv == CKR_OK)
            rv = MGF1(HASH_SHA256, seed, sizeof seed, random.data(), random.size());
        explicit_bzero(seed, sizeof seed);
        if (rv != CKR_OK)
            break;
        map_sreadb(MAP_BIG_ENDIAN, static_cast<uint32_t>(random.size()), random.data(), r.get());
        rv = map_mod(r.get(), nWork.get(), nullptr) == MAP_OK && r.get()[0] != 0 &&
                     inverse(k, r.get(), rInverse.get()) == MAP_OK
                 ? CKR_OK
                 : CKR_GENERAL_ERROR;
    }
    explicit_bzero(random.data(), random.size());
    if (rv != CKR_OK)
        return rv;

    Number rE = productRoom(n);
    Number blinded = productRoom(n);
    Number result = productRoom(n);
    Number check = productRoom(n);
    map_status status = map_exp(r.get(), k.e.get(), n, rE.get());
    if (status == MAP_OK)
        status = map_mmul(c, rE.get(), blinded.get(), nWork.get());
    if (status == MAP_OK)
        status = exponentiate(k, blinded.get(), result.get());
    if (status == MAP_OK)
        status = map_mmul(result.get(), rInverse.get(), out, nWork.get());
    if (status == MAP_OK)
        status = map_exp(out, k.e.get(), n, check.get());
    if (status != MAP_OK)
        return maperror2p11error(status);
    if (map_compare(check.get(), c) != 0) {
        out[0] = 0;
        return CKR_GENERAL_ERROR; // a faulty result would give the key away
    }
    return CKR_OK;
}

// x big-endian, zero-padded on the left to exactly `width` bytes.
CK_RV writePadded(const dig* x, CK_BYTE* out, CK_ULONG width)
{
    if (width == 0 || width > INT_MAX || map_log256(x) > width)
        return CKR_GENERAL_ERROR;
    int length = static_cast<int>(width);
    return map_sprintb(MAP_BIG_ENDIAN, out, x, &length, MAP_ALIGN_RIGHT) == MAP_OK ? CKR_OK : CKR_GENERAL_ERROR;
}

bool usableInput(const CK_BYTE* in, CK_ULONG inLen)
{
    return (in != nullptr || inLen == 0) && inLen <= kMaxNumberBytes;
}

// Runs a body that may throw std::bad_alloc.
template <typename Body> CK_RV guarded(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return CKR_HOST_MEMORY;
    }
}

// put_redun's answer for the library's status.
int redundancyStatus(map_status status)
{
    if (status == MAP_OK)
        return 0;
    return status == MAP_INVALID_PARAMETER ? 1 : 2;
}

} // namespace

CK_RV RSA_decrypt(P11Session* session, P11Obj* key, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
                  CK_ULONG* outLen)
{
    if (key == nullptr || out == nullptr || outLen == nullptr || !usableInput(in, inLen))
        return CKR_ARGUMENTS_BAD;
    return guarded([&] {
        PrivateKey k;
        CK_RV rv = readPrivateKey(key, &k);
        if (rv != CKR_OK)
            return rv;
        const Number c = fromBytes(in, inLen);
        if (map_compare(c.get(), k.n.get()) >= 0)
            return CKR_DATA_INVALID;
        Number m = productRoom(k.n.get());
        rv = privateOperation(session, k, c.get(), m.get());
        return rv != CKR_OK ? rv : writePadded(m.get(), out, *outLen);
    });
}

CK_RV RSA_encrypt(P11Session*, P11Obj* key, const CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen)
{
    if (key == nullptr || out == nullptr || outLen == nullptr || !usableInput(in, inLen))
        return CKR_ARGUMENTS_BAD;
    return guarded([&] {
        Number n, e;
        const CK_RV rv = readPublicKey(key, &n, &e);
        if (rv != CKR_OK)
            return rv;
        const Number m = fromBytes(in, inLen);
        if (map_compare(m.get(), n.get()) >= 0)
            return CKR_DATA_INVALID;
        Number c = productRoom(n.get());
        const map_status status = map_exp(m.get(), e.get(), n.get(), c.get());
        return status != MAP_OK ? maperror2p11error(status) : writePadded(c.get(), out, *outLen);
    });
}

CK_RV RSA_modulusLength(P11Obj* key, CK_ULONG* length, CK_ULONG* bits)
{
    return guarded([&] {
        Number n;
        const CK_RV rv = readNumber(key, CKA_MODULUS, &n);
        if (rv == CKR_OK)
            *length = map_log256(n.get());
        if (rv == CKR_OK && bits != nullptr)
            *bits = static_cast<CK_ULONG>(map_topb(n.get()) + 1);
        return rv;
    });
}

CK_RV RSA_checkBelowModulus(P11Obj* key, const CK_BYTE* in, CK_ULONG inLen, CK_RV refusal)
{
    if (!usableInput(in, inLen))
        return refusal;
    return guarded([&] {
        Number n;
        const CK_RV rv = readNumber(key, CKA_MODULUS, &n);
        if (rv != CKR_OK)
            return rv;
        return map_compare(fromBytes(in, inLen).get(), n.get()) < 0 ? CKR_OK : refusal;
    });
}

int put_redun(const CK_BYTE* message, CK_ULONG length, dig* out, int k)
{
    return redundancyStatus(rsa_put_9796redun(message, length, out, k));
}

CK_RV RSA_sign9796(P11Session* session, P11Obj* key, const CK_BYTE* message, CK_ULONG length, CK_BYTE* out,
                   CK_ULONG*)
{
    if (key == nullptr || out == nullptr || !usableInput(message, length))
        return CKR_ARGUMENTS_BAD;
    return guarded([&] {
        PrivateKey k;
        CK_RV rv = readPrivateKey(key, &k);
        if (rv != CKR_OK)
            return rv;
        const dig* n = k.n.get();
        const int bits = map_topb(n); // k of the standard: the modulus's bit length minus one
        std::vector<CK_BYTE> reversed(message, message + length);
        std::reverse(reversed.begin(), reversed.end());
        Number redundancy = allocate(static_cast<uint32_t>(bits / 32 + 6));
        switch (put_redun(reversed.data(), reversed.size(), redundancy.get(), bits)) {
        case 0:
            break;
        case 1:
            return CKR_DATA_LEN_RANGE;
        default:
            return CKR_HOST_MEMORY;
        }
        Number s = productRoom(n);
        Number other = productRoom(n);
        rv = privateOperation(session, k, redundancy.get(), s.get());
        if (rv != CKR_OK)
            return rv;
        map_sub(n, s.get(), other.get());
        const dig* smaller = map_compare(other.get(), s.get()) < 0 ? other.get() : s.get();
        return writePadded(smaller, out, map_log256(n));
    });
}

CK_RV RSA_verify9796(P11Session*, P11Obj* key, const CK_BYTE* message, CK_ULONG length, const CK_BYTE* signature,
                     CK_ULONG signatureLen)
{
    if (key == nullptr || !usableInput(message, length) || !usableInput(signature, signatureLen))
        return CKR_ARGUMENTS_BAD;
    return guarded([&] {
        Number n, e;
        const CK_RV rv = readPublicKey(key, &n, &e);
        if (rv != CKR_OK)
            return rv;
        const Number s = fromBytes(signature, signatureLen);
        return maperror2p11error(rsa_9796_check(n.get(), e.get(), s.get(), message, length, 0));
    });
}

CK_RV RSA_verifyRecover9796(P11Session*, P11Obj* key, const CK_BYTE* signature, CK_ULONG signatureLen, CK_BYTE* out,
                            CK_ULONG* outLen)
{
    if (key == nullptr || outLen == nullptr || !usableInput(signature, signatureLen))
        return CKR_ARGUMENTS_BAD;
    return guarded([&] {
        Number n, e;
        const CK_RV rv = readPublicKey(key, &n, &e);
        if (rv != CKR_OK)
            return rv;
        const Number s = fromBytes(signature, signatureLen);
        CK_BYTE none = 0;
        int length = out == nullptr ? 0 : static_cast<int>(std::min<CK_ULONG>(*outLen, INT_MAX));
        const map_status status = rsa_9796_recover(n.get(), e.get(), s.get(), out ? out : &none, &length);
        *outLen = static_cast<CK_ULONG>(length);
        if (status == MAP_INVALID_PARAMETER)
            return out == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
        return maperror2p11error(status);
    });
}

CK_RV RSA_verify9796_din(P11Session*, P11Obj* key, const CK_BYTE* hash, CK_ULONG hashLen, const CK_BYTE* signature,
                         CK_ULONG signatureLen)
{
    if (key == nullptr || !usableInput(hash, hashLen) || !usableInput(signature, signatureLen))
        return CKR_ARGUMENTS_BAD;
    return guarded([&] {
        Number n, e;
        const CK_RV rv = readPublicKey(key, &n, &e);
        if (rv != CKR_OK)
            return rv;
        const Number s = fromBytes(signature, signatureLen);
        Number rest = productRoom(n.get());
        Number v = productRoom(n.get());
        // s below n, and not above n - s.
        if (map_compare(s.get(), n.get()) >= 0)
            return CKR_SIGNATURE_INVALID;
        map_sub(n.get(), s.get(), rest.get());
        if (map_compare(s.get(), rest.get()) > 0)
            return CKR_SIGNATURE_INVALID;
        map_status status = map_exp(s.get(), e.get(), n.get(), v.get());
        if (status != MAP_OK)
            return maperror2p11error(status);
        if (v.get()[0] == 0 || (v.get()[1] & 0xF) != 0xC) {
            map_sub(n.get(), v.get(), rest.get());
            map_copy(rest.get(), v.get());
            if (v.get()[0] == 0 || (v.get()[1] & 0xF) != 0xC)
                return CKR_SIGNATURE_INVALID;
        }
        // v has exactly (bit length of n) - 1 bits and ends in 0xBC; the hash stands just before that byte.
        if (map_topb(v.get()) != map_topb(n.get()) - 1 || (v.get()[1] & 0xFF) != 0xBC)
            return CKR_SIGNATURE_INVALID;
        std::vector<CK_BYTE> bytes(map_log256(v.get()));
        int length = 0;
        if (map_sprintb(MAP_BIG_ENDIAN, bytes.data(), v.get(), &length, MAP_ALIGN_LEFT) != MAP_OK)
            return CKR_GENERAL_ERROR;
        if (static_cast<CK_ULONG>(length) < hashLen + 1 ||
            std::memcmp(bytes.data() + length - 1 - hashLen, hash, hashLen) != 0)
            return CKR_SIGNATURE_INVALID;
        return CKR_OK;
    });
}

CK_RV RSA_sign9796_din(P11Session*, P11Obj*, const CK_BYTE*, CK_ULONG, CK_BYTE*, CK_ULONG*)
{
    return CKR_MECHANISM_INVALID;
}

int CalculateParity(CK_BYTE byte)
{
    // Folded without a branch: the bytes are key bytes.
    unsigned bits = byte;
    bits ^= bits >> 4;
    bits ^= bits >> 2;
    bits ^= bits >> 1;
    return static_cast<int>(bits & 1);
}

int forceAndCheckDesKey(CK_BYTE* key)
{
    static const CK_BYTE kWeakKeys[4][8] = {
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
        {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
        {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
        {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    };
    for (int i = 0; i < 8; ++i) {
        // Bits 1 to 7 with an odd count of ones get a clear lowest bit, otherwise a set one.
        const CK_BYTE high = static_cast<CK_BYTE>(key[i] & 0xFE);
        key[i] = static_cast<CK_BYTE>(high | (CalculateParity(high) ? 0 : 1));
    }
    // Every weak key is compared whole, in constant time: where a key first differs is not shown.
    uint32_t weakMask = 0;
    for (const auto& weak : kWeakKeys)
        weakMask |= ct::bytesEqualMask(key, weak, 8);
    return weakMask != 0 ? 0 : 1;
}
