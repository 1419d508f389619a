// Test helpers: library numbers that release themselves, conversion to and from OpenSSL's BIGNUM (the
// differential oracle), and random operands built from extreme digits.
#pragma once

#include "crypto/numbers/map.h"

#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace numtest {

// A library number with room for `words` words, released (and its guard checked) at the end of the test.
class Num {
public:
    explicit Num(uint32_t words);
    Num(uint32_t words, const std::vector<uint32_t>& digits);  // digits least significant first, normalised
    ~Num();
    Num(const Num&) = delete;
    Num& operator=(const Num&) = delete;

    dig* get() const { return x_; }
    operator dig*() const { return x_; }
    uint32_t words() const { return words_; }
    std::vector<uint32_t> digits() const;  // length word included

private:
    dig* x_;
    uint32_t words_;
};

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;

Bn toBn(const dig* x);
std::string hex(const dig* x);       // upper-case hexadecimal, "0" for zero
std::string hex(const BIGNUM* b);
// Loads b into x (which must have room).
void fromBn(const BIGNUM* b, dig* x);

// Random normalised digits of the given count; with `extreme`, each digit is drawn from 0, 1, 2^31, 2^32 - 1
// and random words, which drives division into its rare estimate corrections.
std::vector<uint32_t> randomDigits(std::mt19937& rng, uint32_t count, bool extreme);

} // namespace numtest
