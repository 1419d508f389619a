// Hashers and the random source share no state: threads hash and draw at once, while another thread switches
// the compression path back and forth, and every digest stays the one computed alone.

#include "crypto/generator/SecureRandomNumberGenerator.h"
#include "crypto/hashers/Sha256.h"
#include "crypto/hashes/ShaExtensions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(HasherConcurrencyTest, ThreadsHashAndDrawIndependently)
{
    std::vector<ByteArray> messages;
    std::vector<std::string> expected;
    for (size_t i = 0; i < 64; ++i) {
        messages.emplace_back(i * 37, uint8_t(i));
        expected.push_back(Sha256::Hash(messages.back()).toHex(false));
    }

    SecureRandomNumberGenerator generator;
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::thread switcher([&] {
        for (bool portable = true; !done.load(); portable = !portable)
            hash_forcePortable(portable);
        hash_forcePortable(false);
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                for (size_t i = 0; i < messages.size(); ++i) {
                    if (Sha256::Hash(messages[i]).toHex(false) != expected[i])
                        ++mismatches;
                }
                ByteArray drawn(32, 0);
                generator.GenerateBytes(static_cast<ByteArray_Slice&>(drawn));
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    done = true;
    switcher.join();
    EXPECT_EQ(0, mismatches.load());
}

} // namespace
