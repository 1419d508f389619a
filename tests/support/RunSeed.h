// Random test inputs from one seed per run, named in every failure of the test that draws them, so that a
// failure replays: TORVI_TEST_SEED=<seed> draws the same inputs again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

// The run's seed: TORVI_TEST_SEED when set, else drawn once per process.
inline uint64_t runSeed()
{
    static const uint64_t seed = [] {
        if (const char* given = std::getenv("TORVI_TEST_SEED"))
            return static_cast<uint64_t>(std::strtoull(given, nullptr, 10));
        return static_cast<uint64_t>(std::random_device{}()) << 32 | std::random_device{}();
    }();
    return seed;
}

// Draws bytes from the run's seed; every failure in the scope of one of these names the seed.
class SeededBytes {
public:
    SeededBytes()
        : seed_(runSeed()),
          trace_(__FILE__, __LINE__,
                 "random inputs from seed " + std::to_string(seed_) + " (TORVI_TEST_SEED=" + std::to_string(seed_)
                     + " replays them)"),
          engine_(seed_)
    {
    }

    void fill(uint8_t* out, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            out[i] = static_cast<uint8_t>(engine_());
    }

    template <typename Container>
    void fill(Container& bytes)
    {
        fill(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    }

    std::vector<uint8_t> bytes(size_t length)
    {
        std::vector<uint8_t> out(length);
        fill(out.data(), length);
        return out;
    }

private:
    uint64_t seed_;
    testing::ScopedTrace trace_;
    std::mt19937_64 engine_;
};

} // namespace testsupport
