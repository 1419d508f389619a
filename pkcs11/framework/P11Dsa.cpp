/*
 * Signs and checks DSA signatures with a key object's domain parameters and key value. Both
 * operations read p, q, g and the key value through readKey, which also sizes every working
 * number. Signing draws k and a blinding factor from a per-call generator seeded from the session,
 * and writes r then s. Checking rebuilds v from the public value and compares it with r.
 */
#include "pkcs11/framework/P11Dsa.h"

#include "pkcs11/framework/P11CallGenerator.h"
#include "pkcs11/framework/P11Dig.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11RsaPadding.h"

namespace {

// r and s each take half of the signature buffer, 20 of its 40 bytes.
constexpr CK_ULONG kHalf = kP11DsaSignatureLength / 2;

struct DsaKey {
    P11Dig p, q, g, value;
    uint32_t bits = 0; // room for the products of the computation
};

// Reads the four attributes in order and stops at the first failure. CKA_VALUE is x for a private
// key and y for a public one. p and q must both exceed 1 so that reducing modulo q and powering
// modulo p are defined.
CK_RV readKey(P11Obj* key, DsaKey* k)
{
    CK_RV rv = P11Obj_getAndAllocAttributeAsDig(key, CKA_PRIME, k->p.receive());
    if (rv == CKR_OK)
        rv = P11Obj_getAndAllocAttributeAsDig(key, CKA_SUBPRIME, k->q.receive());
    if (rv == CKR_OK)
        rv = P11Obj_getAndAllocAttributeAsDig(key, CKA_BASE, k->g.receive());
    if (rv == CKR_OK)
        rv = P11Obj_getAndAllocAttributeAsDig(key, CKA_VALUE, k->value.receive());
    if (rv != CKR_OK)
        return rv;
    if (map_compare_dig(k->q, 1) <= 0 || map_compare_dig(k->p, 1) <= 0)
        return CKR_GENERAL_ERROR;
    // The room is twice p's bit count plus 64: when map_topb(p) + 1 is 1024, every working number
    // gets 2112 bits.
    k->bits = 2 * static_cast<uint32_t>(map_topb(k->p) + 1) + 64;
    return CKR_OK;
}

} // namespace

CK_RV DSA_Sign(P11Session* session, P11Obj* privateKey, const CK_BYTE* hash, CK_ULONG hashLength,
               CK_BYTE* signature, CK_ULONG* signatureLength)
{
    DsaKey key;
    CK_RV rv = readKey(privateKey, &key);
    if (rv != CKR_OK)
        return rv;
    // h gets the hash's bits plus a 32-bit margin; every other working number gets the key's room.
    P11Dig h(hashLength * 8 + 32), k(key.bits), blind(key.bits), kInverse(key.bits), r(key.bits), s(key.bits),
        t(key.bits), sum(key.bits), one(32);
    if (!h || !k || !blind || !kInverse || !r || !s || !t || !sum || !one)
        return CKR_HOST_MEMORY;
    P11CallGenerator generator;
    rv = generator.seed(session);
    if (rv != CKR_OK)
        return rv;
    // one and q are the bounds handed to csprgbg_range, both for k and for the blinding factor.
    map_itodig(one, 1);
    // The hash is reduced modulo q once, before the loop, because it stays the same for every k
    // that is drawn.
    map_status status = P11Dig_read(h, hash, hashLength);
    if (status == MAP_OK)
        status = map_mod(h, key.q, nullptr);
    // A k that makes r or s zero is drawn again. k and x go only through the fixed-window exponentiation, the
    // constant-time products and the inverse of k blinded by a fresh factor: a few signatures' timings, or
    // cache lines, would otherwise give k's bits away, and with them x.
    while (status == MAP_OK) {
        status = csprgbg_range(generator.get(), one, key.q, k);
        if (status == MAP_OK)
            status = csprgbg_range(generator.get(), one, key.q, blind);
        if (status == MAP_OK)
            status = map_inv_blinded(k, blind, key.q, kInverse);
        // r = g^k mod p through the secret-exponent power, then reduced modulo q.
        if (status == MAP_OK)
            status = P11Dig_secretPower(key.g, k, key.q, key.p, r);
        if (status == MAP_OK)
            status = map_mod(r, key.q, nullptr);
        // s = k^-1 (h + x r) mod q, computed in three steps: t = x r, sum = t + h, s = kInverse *
        // sum.
        if (status == MAP_OK)
            status = map_mmul_consttime(key.value, r, key.q, t);
        if (status == MAP_OK)
            status = map_madd(t, h, sum, key.q);
        if (status == MAP_OK)
            status = map_mmul_consttime(kInverse, sum, key.q, s);
        // A library failure also ends the loop, through the while condition. Only a success with
        // nonzero r and s breaks out with status MAP_OK.
        if (status == MAP_OK && map_compare_dig(r, 0) != 0 && map_compare_dig(s, 0) != 0)
            break;
    }
    if (status == MAP_OK)
        status = P11Dig_write(r, signature, kHalf);
    if (status == MAP_OK)
        status = P11Dig_write(s, signature + kHalf, kHalf);
    // Once seeded, the generator is finished on every path, failures included, and its status is
    // folded in. Any nonzero status becomes CKR_GENERAL_ERROR.
    status |= generator.finish();
    if (status != MAP_OK)
        return CKR_GENERAL_ERROR;
    *signatureLength = kP11DsaSignatureLength;
    return CKR_OK;
}

// r and s outside (0, q) are rejected before any arithmetic. The check computes w = s^-1 mod q, u1
// = h w mod q, u2 = r w mod q and v = (g^u1 y^u2 mod p) mod q, and accepts only when v equals r.
CK_RV DSA_Check(P11Session*, P11Obj* publicKey, const CK_BYTE* hash, CK_ULONG hashLength, const CK_BYTE* signature,
                CK_ULONG signatureLength)
{
    if (signatureLength != kP11DsaSignatureLength)
        return CKR_SIGNATURE_LEN_RANGE;
    DsaKey key;
    CK_RV rv = readKey(publicKey, &key);
    if (rv != CKR_OK)
        return rv;
    P11Dig h(hashLength * 8 + 32), r(key.bits), s(key.bits), w(key.bits), u1(key.bits), u2(key.bits),
        a(key.bits), b(key.bits), v(key.bits);
    if (!h || !r || !s || !w || !u1 || !u2 || !a || !b || !v)
        return CKR_HOST_MEMORY;
    map_status status = P11Dig_read(r, signature, kHalf);
    if (status == MAP_OK)
        status = P11Dig_read(s, signature + kHalf, kHalf);
    // A read failure goes through the library's status map; it is not reported as an invalid
    // signature.
    if (status != MAP_OK)
        return maperror2p11error(status);
    if (map_compare_dig(r, 0) == 0 || map_compare_dig(s, 0) == 0 || map_compare(r, key.q) >= 0 ||
        map_compare(s, key.q) >= 0)
        return CKR_SIGNATURE_INVALID;
    status = P11Dig_read(h, hash, hashLength);
    if (status == MAP_OK)
        status = map_mod(h, key.q, nullptr);
    if (status == MAP_OK)
        status = map_inv(s, key.q, w);
    if (status == MAP_OK)
        status = map_mmul(h, w, u1, key.q);
    if (status == MAP_OK)
        status = map_mmul(r, w, u2, key.q);
    if (status == MAP_OK)
        status = map_exp(key.g, u1, key.p, a);
    if (status == MAP_OK)
        status = map_exp(key.value, u2, key.p, b);
    if (status == MAP_OK)
        status = map_mmul(a, b, v, key.p);
    if (status == MAP_OK)
        status = map_mod(v, key.q, nullptr);
    if (status != MAP_OK)
        return maperror2p11error(status);
    return map_compare(v, r) == 0 ? CKR_OK : CKR_SIGNATURE_INVALID;
}
