// A generator seeded from the run's test seed and a key made by OpenSSL, prepared as a private_modulus.
#pragma once

#include "crypto/rsa/rsamech.h"

#include "../primes/DigBn.h"
#include "../primes/RsaOracle.h"

namespace digtest {

// The library's generator seeded from the run's test seed, which every failure in its scope names.
class SeededGenerator {
public:
    SeededGenerator()
    {
        uint8_t seed[64];
        inputs_.fill(seed, sizeof seed);
        csprgbg_init(&state, seed, sizeof seed, nullptr, 0);
    }
    ~SeededGenerator() { csprgbg_exit(&state); }
    SeededGenerator(const SeededGenerator&) = delete;
    SeededGenerator& operator=(const SeededGenerator&) = delete;

    csprgbg_state state;

private:
    RandomInputs inputs_;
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
