#include "crypto/generator/csprgbg.h"

#include "../primes/DigBn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

using digtest::Bn;
using digtest::Number;

namespace {

// An odd 521-bit modulus: its 17 words make the hidden state 68 bytes, not a multiple of the pool size.
const char kModulusHex[] =
    "1C3E2A8F0D5B7E9A1B3C5D7E9FA1B2C3D4E5F60718293A4B5C6D7E8F9A0B1C2D3E4F5061728394A5B6C7D8E9FA0B1C2D3E4F506172839"
    "4A5B6C7D8E9FA0B1C2D3E4F5061728395";

// The generator's own modulus, which a null modulus at init stands for.
const char kBuiltInModulusHex[] =
    "AEC5B75D8C466FE7C5CC26A6FC87CD7FC521FE62D2084CD176E7D31D44BBE4B90BB08EB553B4AFA56DB6C06D28B5153288B770C00384D84E"
    "B22FC69EE4C9700DF79389F19D21EA95BA45F31D591084CBCBE37E57295B9CAD9D171EB9F0A40C37A15561056E7710C34E022D7EF9ED569F"
    "1FAC73EC28F44EAD271C4AF89623C445";

// The refill as a separate model over OpenSSL: the hidden state (state bytes, little-endian, zero-extended to
// the modulus's word length) with the data above it is reduced mod n and stepped 128 times (1024 times for
// the bitwise variants); the pool takes the lowest byte (or lowest bit) of each step; the last state is kept.
class Model {
public:
    Model(const BIGNUM* n, int variant, size_t stateBytes) : n_(BN_dup(n)), variant_(variant), stateBytes_(stateBytes)
    {
        state_.reset(BN_new());
        BN_zero(state_.get());
    }

    std::vector<uint8_t> refill(const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> bytes(stateBytes_ + data.size());
        BN_bn2lebinpad(state_.get(), bytes.data(), static_cast<int>(stateBytes_));
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<long>(stateBytes_));
        Bn x(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
        BN_CTX* ctx = BN_CTX_new();
        BN_mod(x.get(), x.get(), n_.get(), ctx);
        std::vector<uint8_t> pool(128);
        const bool cube = variant_ == 1 || variant_ == 3;
        auto step = [&] {
            Bn square(BN_new());
            BN_mod_sqr(square.get(), x.get(), n_.get(), ctx);
            if (cube)
                BN_mod_mul(x.get(), square.get(), x.get(), n_.get(), ctx);
            else
                BN_copy(x.get(), square.get());
        };
        for (uint8_t& b : pool) {
            if (variant_ < 2) {
                step();
                b = static_cast<uint8_t>(BN_mod_word(x.get(), 256));
            } else {
                for (int bit = 0; bit < 8; ++bit) {
                    step();
                    b = static_cast<uint8_t>(b << 1 | BN_is_bit_set(x.get(), 0));
                }
            }
        }
        BN_copy(state_.get(), x.get());
        BN_CTX_free(ctx);
        return pool;
    }

private:
    Bn n_;
    int variant_;
    size_t stateBytes_;
    Bn state_;
};

Bn bnFromHex(const std::string& hex)
{
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex.c_str());
    return Bn(b);
}

std::vector<uint8_t> draw(csprgbg_state* g, size_t length)
{
    std::vector<uint8_t> out(length, 0xA5);
    EXPECT_EQ(csprgbg_bytes(g, out.data(), out.size()), MAP_OK);
    return out;
}

// Moduli of every shape the steps' arithmetic meets: one word and one limb (with its top bit set), an odd word
// count, the built-in modulus, a sparse modulus and a full one of the same limb counts, 2048 bits, and the
// smallest moduli, under which every step gives 0 or 1.
struct ModulusCase {
    const char* name;
    std::string hex;
    bool builtIn = false;
};

const ModulusCase kModulusCases[] = {
    {"one word", "FFFFFFFB"},
    {"one limb, top bit set", "FFFFFFFFFFFFFFC5"},
    {"521 bits", kModulusHex},
    {"built in", kBuiltInModulusHex, true},
    {"1024 bits, sparse", "8" + std::string(254, '0') + "1"},
    {"1024 bits, every bit set", std::string(256, 'F')},
    {"2048 bits", "C" + std::string(510, '3') + "B"},
    {"3", "3"},
    {"1", "1"},
};

TEST(Csprgbg, EveryVariantFollowsTheReferenceModel)
{
    const std::vector<uint8_t> seed = {'t', 'o', 'r', 'v', 'i', 0, 1, 2, 3, 0xFF};
    const std::vector<uint8_t> more = {9, 8, 7};
    for (const ModulusCase& c : kModulusCases) {
        Bn n = bnFromHex(c.hex);
        Number modulus = digtest::fromBn(n.get());
        for (int variant = 0; variant <= 3; ++variant) {
            SCOPED_TRACE(std::string(c.name) + ", variant " + std::to_string(variant));
            csprgbg_state g;
            ASSERT_EQ(csprgbg_init(&g, seed.data(), seed.size(), c.builtIn ? nullptr : modulus.get(), variant), MAP_OK);
            Model model(n.get(), variant, 4 * modulus.get()[0]);
            std::vector<uint8_t> expected = model.refill(seed);
            // Byte 129 comes from the next refill, made from the hidden state alone.
            const std::vector<uint8_t> next = model.refill({});
            expected.insert(expected.end(), next.begin(), next.end());
            EXPECT_EQ(draw(&g, 100), std::vector<uint8_t>(expected.begin(), expected.begin() + 100));
            EXPECT_EQ(draw(&g, 156), std::vector<uint8_t>(expected.begin() + 100, expected.end()));

            // A reseed absorbs its data into the hidden state and starts a fresh pool.
            ASSERT_EQ(csprgbg_reseed(&g, more.data(), more.size()), MAP_OK);
            EXPECT_EQ(draw(&g, 128), model.refill(more));
            EXPECT_EQ(csprgbg_exit(&g), MAP_OK);
        }
    }
}

// Random odd moduli of 1 to 70 words, so that every limb count up to 35 runs, with random seeds and variants.
TEST(Csprgbg, RandomModuliFollowTheReferenceModel)
{
    testsupport::SeededBytes random;
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> sizes = random.bytes(3);
        std::vector<uint8_t> modulusBytes = random.bytes(4 * (1 + sizes[0] % 70));
        modulusBytes.front() |= 1;
        const std::vector<uint8_t> seed = random.bytes(1 + sizes[1]);
        const int variant = sizes[2] % 4;
        Bn n(BN_lebin2bn(modulusBytes.data(), static_cast<int>(modulusBytes.size()), nullptr));
        Number modulus = digtest::fromBn(n.get());
        SCOPED_TRACE("modulus " + digtest::hex(modulus) + ", variant " + std::to_string(variant));
        csprgbg_state g;
        ASSERT_EQ(csprgbg_init(&g, seed.data(), seed.size(), modulus, variant), MAP_OK);
        Model model(n.get(), variant, 4 * modulus.get()[0]);
        EXPECT_EQ(draw(&g, 128), model.refill(seed));
        EXPECT_EQ(draw(&g, 128), model.refill({}));
        EXPECT_EQ(csprgbg_exit(&g), MAP_OK);
    }
}

TEST(Csprgbg, BuiltInModulusAndEqualSeedsGiveEqualStreams)
{
    const uint8_t seed[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    csprgbg_state a;
    csprgbg_state b;
    ASSERT_EQ(csprgbg_init(&a, seed, sizeof seed, nullptr, 0), MAP_OK);
    ASSERT_EQ(csprgbg_init(&b, seed, sizeof seed, nullptr, 0), MAP_OK);
    const std::vector<uint8_t> first = draw(&a, 300);
    EXPECT_EQ(first, draw(&b, 300));
    EXPECT_GT(std::count_if(first.begin(), first.end(), [](uint8_t v) { return v != 0; }), 250);
    csprgbg_exit(&a);
    csprgbg_exit(&b);
}

TEST(Csprgbg, RangeDrawsStayInsideTheirBounds)
{
    const uint8_t seed[] = {42};
    csprgbg_state g;
    csprgbg_state twin;
    ASSERT_EQ(csprgbg_init(&g, seed, sizeof seed, nullptr, 1), MAP_OK);
    ASSERT_EQ(csprgbg_init(&twin, seed, sizeof seed, nullptr, 1), MAP_OK);

    Number five = digtest::fromWord(5);
    Number six = digtest::fromWord(6);
    Number out(20);
    EXPECT_EQ(csprgbg_range(&g, five, six, out), MAP_OK);
    EXPECT_EQ(digtest::hex(out), "05");
    Number unchanged = digtest::fromWord(77);
    EXPECT_EQ(csprgbg_range(&g, five, five, unchanged), MAP_DIVISION_BY_ZERO);
    EXPECT_EQ(csprgbg_range(&g, six, five, unchanged), MAP_SUBTRACTION_NEGATIVE);
    EXPECT_EQ(digtest::hex(unchanged), "4D");

    // lo + (x mod d) with x of len(d) + 1 digits from the stream, first byte of each digit most significant.
    std::vector<uint8_t> skipped(4 * 2);
    csprgbg_bytes(&twin, skipped.data(), skipped.size());   // the draw from [5, 6)
    Bn lo(BN_new());
    Bn hi(BN_new());
    BN_set_word(lo.get(), 1000);
    BN_set_word(hi.get(), 1);
    BN_lshift(hi.get(), hi.get(), 100);
    Number loNumber = digtest::fromBn(lo.get());
    Number hiNumber = digtest::fromBn(hi.get());
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(csprgbg_range(&g, loNumber, hiNumber, out), MAP_OK);
        Bn got = digtest::toBn(out);
        EXPECT_GE(BN_cmp(got.get(), lo.get()), 0);
        EXPECT_LT(BN_cmp(got.get(), hi.get()), 0);
        // d = hi - lo has 4 digits: 5 digits of x.
        std::vector<uint8_t> bytes(20);
        csprgbg_bytes(&twin, bytes.data(), bytes.size());
        std::vector<uint8_t> littleEndian;
        for (int digit = 0; digit < 5; ++digit)
            for (int k = 3; k >= 0; --k)
                littleEndian.push_back(bytes[4 * digit + k]);
        Bn x(BN_lebin2bn(littleEndian.data(), 20, nullptr));
        Bn d(BN_new());
        BN_sub(d.get(), hi.get(), lo.get());
        BN_CTX* ctx = BN_CTX_new();
        BN_mod(x.get(), x.get(), d.get(), ctx);
        BN_CTX_free(ctx);
        BN_add(x.get(), x.get(), lo.get());
        EXPECT_EQ(BN_cmp(x.get(), got.get()), 0);
    }
    csprgbg_exit(&g);
    csprgbg_exit(&twin);
}

TEST(Csprgbg, StatusesOfTheLifecycle)
{
    uint8_t byte = 0x5A;
    EXPECT_EQ(csprgbg_bytes(nullptr, &byte, 1), MAP_RANDOM_ERROR);

    // Without seed data nothing is handed out, until a reseed brings some.
    csprgbg_state g;
    ASSERT_EQ(csprgbg_init(&g, nullptr, 0, nullptr, 0), MAP_OK);
    EXPECT_EQ(csprgbg_bytes(&g, &byte, 1), MAP_RANDOM_ERROR);
    Number lo = digtest::fromWord(0);
    Number hi = digtest::fromWord(100);
    Number out(10);
    EXPECT_EQ(csprgbg_range(&g, lo, hi, out), MAP_RANDOM_ERROR);
    EXPECT_EQ(csprgbg_reseed(&g, nullptr, 0), MAP_OK);
    EXPECT_EQ(csprgbg_bytes(&g, &byte, 1), MAP_RANDOM_ERROR);
    const uint8_t data[] = {0x17};
    EXPECT_EQ(csprgbg_reseed(&g, data, sizeof data), MAP_OK);
    EXPECT_EQ(csprgbg_bytes(&g, &byte, 1), MAP_OK);
    // A draw of length 0 consumes nothing.
    csprgbg_state twin;
    ASSERT_EQ(csprgbg_init(&twin, nullptr, 0, nullptr, 0), MAP_OK);
    ASSERT_EQ(csprgbg_reseed(&twin, data, sizeof data), MAP_OK);
    EXPECT_EQ(csprgbg_bytes(&twin, &byte, 0), MAP_OK);
    EXPECT_EQ(draw(&twin, 40), [&] {
        std::vector<uint8_t> tail(40);
        csprgbg_state third;
        csprgbg_init(&third, nullptr, 0, nullptr, 0);
        csprgbg_reseed(&third, data, sizeof data);
        csprgbg_bytes(&third, tail.data(), tail.size());
        csprgbg_exit(&third);
        return tail;
    }());

    EXPECT_EQ(csprgbg_exit(&g), MAP_OK);
    EXPECT_EQ(csprgbg_bytes(&g, &byte, 1), MAP_RANDOM_ERROR);
    EXPECT_EQ(csprgbg_reseed(&g, data, 1), MAP_RANDOM_ERROR);
    EXPECT_EQ(csprgbg_range(&g, lo, hi, out), MAP_RANDOM_ERROR);
    EXPECT_EQ(csprgbg_exit(&g), MAP_RANDOM_ERROR);
    csprgbg_exit(&twin);

    // The refill needs an odd modulus.
    csprgbg_state even;
    Number evenModulus = digtest::fromWord(1ULL << 40);
    EXPECT_EQ(csprgbg_init(&even, data, sizeof data, evenModulus, 0), MAP_INVALID_PARAMETER);
    EXPECT_EQ(csprgbg_bytes(&even, &byte, 1), MAP_RANDOM_ERROR);
    pthread_mutex_destroy(&even.lock);

    // A variant above 3 leaves the record uninitialised.
    csprgbg_state unused;
    EXPECT_EQ(csprgbg_init(&unused, data, sizeof data, nullptr, 4), MAP_OK);
    EXPECT_EQ(csprgbg_bytes(&unused, &byte, 1), MAP_RANDOM_ERROR);
    pthread_mutex_destroy(&unused.lock);
}

// The pool is the output of the state, never the state: a second generator that is fed the handed-out bytes
// as its seed does not continue the stream.
TEST(Csprgbg, OutputDoesNotPredictLaterOutput)
{
    const uint8_t seed[] = {1, 2, 3};
    csprgbg_state g;
    ASSERT_EQ(csprgbg_init(&g, seed, sizeof seed, nullptr, 0), MAP_OK);
    const std::vector<uint8_t> pool = draw(&g, 128);
    const std::vector<uint8_t> next = draw(&g, 128);
    csprgbg_state copy;
    ASSERT_EQ(csprgbg_init(&copy, nullptr, 0, nullptr, 0), MAP_OK);
    ASSERT_EQ(csprgbg_reseed(&copy, pool.data(), pool.size()), MAP_OK);
    EXPECT_NE(draw(&copy, 128), next);
    csprgbg_exit(&g);
    csprgbg_exit(&copy);
}

// Draws from 16 threads at once hand out exactly the bytes of the sequential stream, each once.
TEST(Csprgbg, ConcurrentDrawsShareOneStream)
{
    constexpr size_t kThreads = 16;
    constexpr size_t kDrawsPerThread = 40;
    constexpr size_t kChunk = 16;
    const uint8_t seed[] = {0xC0, 0xFF, 0xEE};
    csprgbg_state shared;
    csprgbg_state sequential;
    ASSERT_EQ(csprgbg_init(&shared, seed, sizeof seed, nullptr, 0), MAP_OK);
    ASSERT_EQ(csprgbg_init(&sequential, seed, sizeof seed, nullptr, 0), MAP_OK);

    std::vector<std::vector<uint8_t>> chunks;
    std::mutex chunksLock;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (size_t i = 0; i < kDrawsPerThread; ++i) {
                std::vector<uint8_t> chunk(kChunk);
                const int status = csprgbg_bytes(&shared, chunk.data(), chunk.size());
                std::lock_guard<std::mutex> guard(chunksLock);
                EXPECT_EQ(status, MAP_OK);
                chunks.push_back(std::move(chunk));
            }
        });
    for (std::thread& t : threads)
        t.join();

    std::vector<std::vector<uint8_t>> expected;
    for (size_t i = 0; i < kThreads * kDrawsPerThread; ++i)
        expected.push_back(draw(&sequential, kChunk));
    std::sort(chunks.begin(), chunks.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(chunks, expected);
    csprgbg_exit(&shared);
    csprgbg_exit(&sequential);
}

} // namespace
