// A generator seeded from OpenSSL's random source and a key made by OpenSSL, prepared as a private_modulus.
#pragma once

#include "crypto/rsa/rsamech.h"

#include "../primes/DigBn.h"
#include "../primes/RsaOracle.h"

#include <openssl/rand.h>

namespace digtest {

class SeededGenerator {
public:
    SeededGenerator()
    {
        uint8_t seed[64];
        RAND_bytes(seed, sizeof seed);
        csprgbg_init(&state, seed, sizeof seed, nullptr, 0);
    }
    ~SeededGenerator() { csprgbg_exit(&state); }
    SeededGenerator(const SeededGenerator&) = delete;
    SeededGenerator& operator=(const SeededGenerator&) = delete;

    csprgbg_state state;
};

class PreparedKey {
public:
    explicit PreparedKey(unsigned bits) : key(bits)
    {
        Bn p = key.p();
        Bn q = key.q();
        Bn d = key.d();
        map_prepare_private_modulus(fromBn(p.get()), fromBn(q.get()), fromBn(d.get()), &record);
    }
    ~PreparedKey() { map_free_private_modulus(&record); }
    PreparedKey(const PreparedKey&) = delete;
    PreparedKey& operator=(const PreparedKey&) = delete;

    OpenSslRsaKey key;
    private_modulus record{};
};

} // namespace digtest
