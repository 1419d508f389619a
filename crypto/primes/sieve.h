// Incremental sieve over the progression p, p + q, p + 2q, ...: the residues of the current candidate modulo
// the small primes (and one extra modulus a) are stepped along with it, so a candidate with a small factor is
// refused without touching the multi-precision number.
#pragma once

#include "crypto/numbers/map.h"
#include "crypto/primes/primebase.h"

#include <cstdint>

namespace tolvenar {

class Sieve {
public:
    // Sieve primes: t^2 / 100 of them (t the index of p's highest bit), at most 1006, all below p.
    Sieve(const dig* p, const dig* q, uint32_t a);

    // True when the current candidate has no sieve factor and its residue mod a is not 1.
    bool accepted() const;
    // True when no candidate of the progression can ever be accepted: p and q share a sieve prime, or the
    // residue mod a stays 1.
    bool hopeless() const;
    // Moves the residues on by one step of the progression.
    void advance();

private:
    uint32_t count_;
    uint32_t candidate_[kPrimeBaseSize];
    uint32_t step_[kPrimeBaseSize];
    uint64_t a_;
    uint64_t aCandidate_;
    uint64_t aStep_;
};

// x mod w for a one-word w > 0.
uint32_t modWord(const dig* x, uint32_t w);

// p := p + k·q; `scratch` has room for len(q) + 1 digits.
void addMultiple(dig* p, const dig* q, uint32_t k, dig* scratch);

} // namespace tolvenar
