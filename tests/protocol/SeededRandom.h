#pragma once
// A repeatable RandomNumberGenerator for the protocol suites: a Mersenne Twister from a fixed seed.

#include "crypto/generator/RandomNumberGenerator.h"

#include <random>

namespace protocoltest {

class SeededRandom : public RandomNumberGenerator {
public:
    explicit SeededRandom(unsigned seed)
        : sequence(seed)
    {
    }
    using RandomNumberGenerator::GenerateBytes;
    void GenerateBytes(ByteArray_Slice& out) override
    {
        for (unsigned char& byte : out)
            byte = static_cast<unsigned char>(sequence());
    }

private:
    std::mt19937 sequence;
};

} // namespace protocoltest
