// Key parameter checks and the Chinese-remainder completion of RSA private keys (PKCS#1 v2.1 section
// 3.2: dP = d mod (p - 1), dQ = d mod (q - 1), qInv = q^-1 mod p), over the crypto library's numbers.
#include <limits>

#include "crypto/numbers/map.h"
#include "crypto/primes/mapprime.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11TemplatePolicy.h"

namespace {

// Rounds passed to map_rabin when p and q are tested in TestRsaParams.
constexpr int kPrimeTestRounds = 5;

// A number of the library that frees itself; `get()` is null when it could not be had.
class Number {
public:
    // Five digits beyond the asked count are a margin. A failed allocation leaves get() null.
    explicit Number(uint32_t digits) : value_(map_xalloc(digits + 5)) {}
    ~Number() { map_xfree(value_); }
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;

    // One digit per four bytes, plus one: 256 bytes give 65 digits, and the constructor then
    // allocates 70. Lengths within 16 of the 32-bit limit are refused.
    static bool digitsFor(CK_ULONG bytes, uint32_t* digits)
    {
        if (bytes > std::numeric_limits<uint32_t>::max() - 16)
            return false;
        *digits = static_cast<uint32_t>(bytes / 4 + 1);
        return true;
    }
    dig* get() const { return value_; }

private:
    dig* value_;
};

// Reads a big-endian value into a new number; null when it does not fit or memory is short.
class ReadNumber : public Number {
public:
    // The base is sized before the body runs. An unfittable length gets 0 digits, is refused again
    // in the body, and leaves ok() false.
    explicit ReadNumber(P11Number from) : Number(digits(from.length))
    {
        uint32_t unused = 0;
        // A null pointer is accepted only for an empty value.
        if (get() != nullptr && Number::digitsFor(from.length, &unused) &&
            (from.bytes != nullptr || from.length == 0) &&
            map_sreadb(MAP_BIG_ENDIAN, static_cast<uint32_t>(from.length), static_cast<const uint8_t*>(from.bytes),
                       get()) == MAP_OK)
            ok_ = true;
    }
    bool ok() const { return ok_; }

private:
    static uint32_t digits(CK_ULONG bytes)
    {
        uint32_t d = 0;
        return Number::digitsFor(bytes, &d) ? d : 0;
    }
    bool ok_ = false;
};

// The digit count is taken from the number's first word.
uint32_t digitsOf(const dig* x) { return x[0]; }

// a * b mod m == 1 (m > 0).
bool productIsOneModulo(const dig* a, const dig* b, const dig* m)
{
    // A zero modulus is refused before dividing. For example, a = 3, b = 7 and m = 10 give 21 mod
    // 10 = 1, which passes.
    if (map_compare_dig(m, 0) == 0)
        return false;
    Number product(digitsOf(a) + digitsOf(b));
    Number remainder(digitsOf(m));
    if (product.get() == nullptr || remainder.get() == nullptr)
        return false;
    map_mul(a, b, product.get());
    if (map_fulldiv(product.get(), m, nullptr, remainder.get()) != MAP_OK)
        return false;
    return map_compare_dig(remainder.get(), 1) == 0;
}

bool probablePrime(const dig* x)
{
    // Values below 3 and even values are refused before the probabilistic test.
    if (map_compare_dig(x, 3) < 0 || !map_testbit(x, 0))
        return false;
    return map_rabin(x, kPrimeTestRounds, nullptr) == MAP_PROBABLE_PRIME;
}

bool minusOne(const dig* x, Number* out)
{
    // x = 0 is refused, since x - 1 would go below zero.
    return out->get() != nullptr && map_compare_dig(x, 1) >= 0 && map_add_int(x, -1, out->get()) == MAP_OK;
}

CK_RV codeOf(map_status status)
{
    // Only the allocation bit of the status is reported as a memory shortage.
    return (status & MAP_ALLOCATION) ? CKR_HOST_MEMORY : CKR_FUNCTION_FAILED;
}

// The component of an RSA private key, or an absent one (none, or the completion placeholder).
CK_RV readComponent(P11Obj* obj, CK_ATTRIBUTE_TYPE type, P11Number* number, bool* present)
{
    CK_ATTRIBUTE* stored = nullptr;
    const CK_RV rv = P11Obj_peekAttribute(obj, type, &stored);
    if (rv != CKR_OK)
        return rv;
    *present = stored != nullptr && !iszero(type, stored->pValue, stored->ulValueLen);
    *number = stored ? P11Number{stored->pValue, stored->ulValueLen} : P11Number{nullptr, 0};
    return CKR_OK;
}

} // namespace

// Returns CK_TRUE when the key is inconsistent or cannot be checked. CK_FALSE requires all of
// these: n = p q, dP at most p and dQ at most q, e dP = 1 mod p - 1, e dQ = 1 mod q - 1, q qInv =
// 1 mod p, and both primes pass the probable-prime test. The private exponent is not read.
CK_BBOOL TestRsaParams(P11Number n, P11Number e, P11Number, P11Number p, P11Number q, P11Number dP, P11Number dQ,
                       P11Number qInv)
{
    ReadNumber N(n), E(e), P(p), Q(q), DP(dP), DQ(dQ), QINV(qInv);
    if (!N.ok() || !E.ok() || !P.ok() || !Q.ok() || !DP.ok() || !DQ.ok() || !QINV.ok())
        return CK_TRUE; // what cannot be checked is not taken as consistent
    Number product(digitsOf(P.get()) + digitsOf(Q.get()));
    Number pMinusOne(digitsOf(P.get())), qMinusOne(digitsOf(Q.get()));
    // p - 1 and q - 1 are the moduli of the exponent checks.
    if (product.get() == nullptr || !minusOne(P.get(), &pMinusOne) || !minusOne(Q.get(), &qMinusOne))
        return CK_TRUE;
    map_mul(P.get(), Q.get(), product.get());
    // && runs the cheap comparisons first, leaves the primality tests for last, and stops at the
    // first failure.
    const bool consistent = map_compare(product.get(), N.get()) == 0 && map_compare(DP.get(), P.get()) <= 0 &&
                            productIsOneModulo(E.get(), DP.get(), pMinusOne.get()) &&
                            map_compare(DQ.get(), Q.get()) <= 0 &&
                            productIsOneModulo(E.get(), DQ.get(), qMinusOne.get()) &&
                            productIsOneModulo(Q.get(), QINV.get(), P.get()) && probablePrime(P.get()) &&
                            probablePrime(Q.get());
    return consistent ? CK_FALSE : CK_TRUE;
}

// CK_TRUE means the public value is refused; the base is not read.
CK_BBOOL TestX942DHParams(P11Number prime, P11Number, P11Number subprime, P11Number value)
{
    ReadNumber P(prime), Q(subprime), Y(value);
    if (!P.ok() || !Q.ok() || !Y.ok())
        return CK_TRUE;
    // 2 <= y <= p - 2, that is 1 < y and y + 1 < p.
    Number yPlusOne(digitsOf(Y.get()) + 1);
    Number power(digitsOf(P.get()));
    if (yPlusOne.get() == nullptr || power.get() == nullptr)
        return CK_TRUE;
    // y + 1 gets one spare digit, so the sum fits its number.
    map_add_int(Y.get(), 1, yPlusOne.get());
    // For p = 23, any y from 2 through 21 passes.
    if (map_compare_dig(Y.get(), 2) < 0 || map_compare(yPlusOne.get(), P.get()) >= 0)
        return CK_TRUE;
    // y lies in the subgroup of order q: y^q mod p = 1.
    if (map_exp(Y.get(), Q.get(), P.get(), power.get()) != MAP_OK)
        return CK_TRUE;
    // For p = 23, q = 11 and y = 4, 4^11 mod 23 = 1, so y is accepted.
    return map_compare_dig(power.get(), 1) == 0 ? CK_FALSE : CK_TRUE;
}

// Completes the CRT components from p, q and d. Without p, the key passes unless q or any CRT part
// is given; p without q is inconsistent. When all three CRT parts are present they are checked,
// not computed; otherwise d is needed. The modulus is written only when it is absent.
CK_RV RSA_Calculate_Rem_Values(P11Obj* obj)
{
    static const CK_ATTRIBUTE_TYPE types[8] = {CKA_MODULUS,  CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT,
                                               CKA_PRIME_1,  CKA_PRIME_2,         CKA_EXPONENT_1,
                                               CKA_EXPONENT_2, CKA_COEFFICIENT};
    enum { kN, kE, kD, kP, kQ, kDP, kDQ, kQInv };
    P11Number numbers[8] = {};
    bool present[8] = {};
    for (int i = 0; i < 8; ++i) {
        const CK_RV rv = readComponent(obj, types[i], &numbers[i], &present[i]);
        if (rv != CKR_OK)
            return rv;
    }
    const bool anyCrt = present[kDP] || present[kDQ] || present[kQInv];
    if (!present[kP])
        return present[kQ] || anyCrt ? CKR_TEMPLATE_INCONSISTENT : CKR_OK;
    if (!present[kQ])
        return CKR_TEMPLATE_INCONSISTENT;
    if (present[kDP] && present[kDQ] && present[kQInv]) {
        return TestRsaParams(numbers[kN], numbers[kE], numbers[kD], numbers[kP], numbers[kQ], numbers[kDP],
                             numbers[kDQ], numbers[kQInv])
                   ? CKR_TEMPLATE_INCONSISTENT
                   : CKR_OK;
    }
    if (!present[kD])
        return CKR_TEMPLATE_INCOMPLETE;

    ReadNumber P(numbers[kP]), Q(numbers[kQ]), D(numbers[kD]);
    // Any read failure here, an over-long length included, is reported as a memory shortage.
    if (!P.ok() || !Q.ok() || !D.ok())
        return CKR_HOST_MEMORY;
    private_modulus record{};
    const map_status status = map_prepare_private_modulus(P.get(), Q.get(), D.get(), &record);
    CK_RV rv = status == MAP_OK ? CKR_OK : codeOf(status);
    if (rv == CKR_OK && !present[kN])
        rv = P11Obj_setDigValue(obj, CKA_MODULUS, record.n);
    if (rv == CKR_OK)
        rv = P11Obj_setDigValue(obj, CKA_EXPONENT_1, record.dp);
    if (rv == CKR_OK)
        rv = P11Obj_setDigValue(obj, CKA_EXPONENT_2, record.dq);
    if (rv == CKR_OK)
        rv = P11Obj_setDigValue(obj, CKA_COEFFICIENT, record.qInverse);
    // The record is freed on every path after preparation, whether or not the writes succeeded.
    map_free_private_modulus(&record);
    return rv;
}
