/*
 * Keeps the residues of each candidate p + k·q modulo a prefix of primebase and modulo a, so the
 * prime searches can refuse a candidate with a small factor by adding small numbers, and move p
 * itself only when a candidate is accepted. The constructor takes the starting residues with
 * modWord, accepted and hopeless only read them, and advance must run once for each multiple of q
 * the caller adds to p, or the residues stop matching p.
 */
#include "crypto/primes/sieve.h"

#include <algorithm>

namespace tolvenar {

uint32_t modWord(const dig* x, uint32_t w)
{
    uint64_t r = 0;
    // Horner's rule in base 2^32: r < w < 2^32, so (r << 32) | x[i] fits in 64 bits; a zero x
    // gives 0.
    for (uint32_t i = x[0]; i >= 1; --i)
        r = ((r << 32) | x[i]) % w;
    return static_cast<uint32_t>(r);
}

void addMultiple(dig* p, const dig* q, uint32_t k, dig* scratch)
{
    if (k == 0 || q[0] == 0)
        return;
    uint64_t carry = 0;
    for (uint32_t i = 1; i <= q[0]; ++i) {
        // (2^32 - 1)·k + carry stays below 2^64 for any 32-bit k, and the carry is at most one
        // extra digit.
        const uint64_t v = uint64_t(q[i]) * k + carry;
        scratch[i] = static_cast<dig>(v);
        carry = v >> 32;
    }
    scratch[0] = q[0];
    if (carry != 0)
        scratch[++scratch[0]] = static_cast<dig>(carry);
    map_add(p, scratch, p);
}

Sieve::Sieve(const dig* p, const dig* q, uint32_t a)
{
    const int64_t t = std::max<int32_t>(map_topb(p), 0);
    // Example: a 256-bit p has t = 255 and 650 sieve primes; a 1024-bit p would have 10465 and is
    // capped at 1006.
    count_ = static_cast<uint32_t>(std::min<int64_t>(t * t / 100, kPrimeBaseSize - 1));
    // A one-digit candidate may itself be a table prime: sieve only with primes below it.
    if (p[0] <= 1) {
        const uint32_t value = p[0] == 0 ? 0 : p[1];
        // Otherwise a small prime candidate would be refused for being divisible by itself.
        while (count_ > 0 && primebase[count_ - 1] >= value)
            --count_;
    }
    for (uint32_t i = 0; i < count_; ++i) {
        candidate_[i] = modWord(p, primebase[i]);
        step_[i] = modWord(q, primebase[i]);
    }
    a_ = a == 0 ? 1 : a;
    aCandidate_ = a_ == 1 ? 0 : modWord(p, static_cast<uint32_t>(a_));
    aStep_ = a_ == 1 ? 0 : modWord(q, static_cast<uint32_t>(a_));
}

bool Sieve::accepted() const
{
    if (a_ != 1 && aCandidate_ == 1)
        return false;
    for (uint32_t i = 0; i < count_; ++i)
        if (candidate_[i] == 0)
            return false;
    return true;
}

bool Sieve::hopeless() const
{
    if (a_ != 1 && aStep_ == 0 && aCandidate_ == 1)
        return true;
    for (uint32_t i = 0; i < count_; ++i)
        if (candidate_[i] == 0 && step_[i] == 0)
            return true;
    return false;
}

void Sieve::advance()
{
    for (uint32_t i = 0; i < count_; ++i) {
        uint32_t r = candidate_[i] + step_[i];
        // Both terms are below the prime, so one subtraction brings the sum back into range.
        candidate_[i] = r >= primebase[i] ? r - primebase[i] : r;
    }
    if (a_ != 1)
        aCandidate_ = (aCandidate_ + aStep_) % a_;
}

} // namespace tolvenar
