// Test helpers: library numbers owned by the test, and conversion to and from OpenSSL's BIGNUM, the oracle.
#pragma once

#include "crypto/numbers/map.h"
#include "support/RunSeed.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace digtest {

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// A number with `words` words of storage, released with the object.
class Number {
public:
    explicit Number(size_t words = 80) : x_(map_xalloc(static_cast<uint32_t>(words))) { x_[0] = 0; }
    ~Number() { map_xfree(x_); }
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;
    Number(Number&& other) noexcept : x_(other.x_) { other.x_ = nullptr; }
    Number& operator=(Number&& other) noexcept
    {
        std::swap(x_, other.x_);
        return *this;
    }
    dig* get() const { return x_; }
    operator dig*() const { return x_; }

private:
    dig* x_;
};

inline Bn toBn(const dig* x)
{
    std::vector<uint8_t> bytes(4 * x[0] + 1);
    for (size_t i = 0; i < 4 * x[0]; ++i)
        bytes[i] = static_cast<uint8_t>(x[1 + i / 4] >> (8 * (i % 4)));
    return Bn(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

inline Number fromBn(const BIGNUM* b, size_t spare = 8)
{
    const int bytes = BN_num_bytes(b);
    Number x(static_cast<size_t>(bytes) / 4 + spare + 1);
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes) + 1);
    BN_bn2lebinpad(b, buffer.data(), static_cast<int>(buffer.size()));
    map_sreadb(MAP_LITTLE_ENDIAN, static_cast<uint32_t>(buffer.size()), buffer.data(), x);
    return x;
}

inline Number fromHex(const std::string& hex, size_t spare = 8)
{
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex.c_str());
    Bn owned(b);
    return fromBn(owned.get(), spare);
}

inline Number fromWord(uint64_t v, size_t words = 8)
{
    Bn b(BN_new());
    BN_set_word(b.get(), v);
    return fromBn(b.get(), words);
}

inline std::string hex(const dig* x)
{
    Bn b = toBn(x);
    char* text = BN_bn2hex(b.get());
    std::string s(text);
    OPENSSL_free(text);
    return s;
}

// Random numbers from the run's seed (named in every failure; TORVI_TEST_SEED=<seed> replays them).
class RandomInputs : public testsupport::SeededBytes {
public:
    // A number of exactly `count` bits (the top one set), odd when asked.
    Bn bits(int count, bool odd)
    {
        std::vector<uint8_t> bytes((static_cast<size_t>(count) + 7) / 8);
        fill(bytes.data(), bytes.size());
        Bn b(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
        for (int bit = count; bit < 8 * static_cast<int>(bytes.size()); ++bit)
            BN_clear_bit(b.get(), bit);
        BN_set_bit(b.get(), count - 1);
        if (odd)
            BN_set_bit(b.get(), 0);
        return b;
    }

    // Uniform in [0, n) but for a bias below 2^-64.
    Bn below(const BIGNUM* n)
    {
        Bn wide = bits(BN_num_bits(n) + 64, false);
        BN_CTX* ctx = BN_CTX_new();
        Bn b(BN_new());
        BN_mod(b.get(), wide.get(), n, ctx);
        BN_CTX_free(ctx);
        return b;
    }
};

inline bool isPrime(const dig* x)
{
    Bn b = toBn(x);
    return BN_check_prime(b.get(), nullptr, nullptr) == 1;
}

} // namespace digtest
