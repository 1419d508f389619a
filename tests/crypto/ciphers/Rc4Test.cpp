// RC4 against RFC 6229 and OpenSSL, in pieces of any size.
#include "crypto/ciphers/rc4.h"
#include "tests/crypto/cipher_support/CavpFile.h"
#include "tests/crypto/cipher_support/OpenSslCipher.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ciphertest;

namespace {

TEST(Rc4, Rfc6229KeyStreams)
{
    ASSERT_FALSE(vectorDir().empty())
        << "python3-cryptography-vectors is missing: it is a required oracle (scripts/packages.txt)";
    for (int bits : {40, 56, 64, 80, 128, 192, 256}) {
        const std::string file = "ciphers/ARC4/rfc-6229-" + std::to_string(bits) + ".txt";
        const auto records = readCavpFile(file);
        ASSERT_FALSE(records.empty()) << file;
        for (const CavpRecord& r : records) {
            const auto key = r.bytes("KEY");
            // OFFSET is decimal text: the number of keystream bytes to discard before the record's
            // bytes.
            const size_t offset = std::stoul(r.values.at("OFFSET"));
            rc4_state state;
            ASSERT_EQ(rc4_makekey(key.data(), int(key.size()), &state), 0);
            // Encrypting offset zero bytes advances the state past exactly that much keystream.
            std::vector<uint8_t> skipped(offset);
            rc4_encrypt(&state, skipped.data(), skipped.data(), offset);
            auto data = r.bytes("PLAINTEXT");
            rc4_encrypt(&state, data.data(), data.data(), data.size());
            // Compared as text against the file's value, so the file's hex must be lowercase, as
            // toHex writes it.
            ASSERT_EQ(toHex(data), r.values.at("CIPHERTEXT")) << file << " offset " << offset;
        }
    }
}

TEST(Rc4, MatchesOpenSslInRandomPieces)
{
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        // Key length runs from 1 to 256: for seed 1, 53 % 256 + 1 = 54.
        const size_t keyLength = 1 + seed * 53 % 256;
        const auto key = randomBytes(keyLength, seed);
        const auto data = randomBytes(500 + seed, seed + 3);
        const auto expected = opensslCipher("RC4", true, key, {}, data);
        rc4_state state;
        ASSERT_EQ(rc4_makekey(key.data(), int(keyLength), &state), 0);
        std::vector<uint8_t> buffer = data; // in place
        for (size_t off = 0, piece = 0; off < buffer.size(); off += piece) {
            // Pieces are 1 to 23 bytes, clipped to what remains. Seed 1 at offset 0 gives 1 + 7 %
            // 23 = 8. Pieces alternate between encrypt and decrypt, so the test expects both to
            // XOR the next keystream bytes.
            piece = std::min(buffer.size() - off, size_t(1 + (seed * 7 + off) % 23));
            (off % 2 ? rc4_decrypt : rc4_encrypt)(&state, buffer.data() + off, buffer.data() + off, piece);
        }
        ASSERT_EQ(toHex(buffer), toHex(expected)) << "key length " << keyLength;
    }
}

TEST(Rc4, KeyLengthsAndPieces)
{
    // 257 bytes, so the refused length of 257 still reads inside the buffer.
    const auto key = randomBytes(257, 2);
    rc4_state state;
    EXPECT_EQ(rc4_makekey(key.data(), 256, &state), 0);
    // A sentinel fill; both refused calls below must leave every word of s unchanged.
    std::memset(&state, 0x5A, sizeof state);
    EXPECT_EQ(rc4_makekey(key.data(), 0, &state), 1);
    EXPECT_EQ(rc4_makekey(key.data(), 257, &state), 1);
    for (uint32_t word : state.s)
        ASSERT_EQ(word, 0x5A5A5A5Au) << "touched on refusal";

    // A one-byte key is that byte repeated over the whole key.
    rc4_state shortKey, longKey;
    // The key schedule cycles over the key bytes, so a one-byte key equals that byte repeated 256
    // times, state for state.
    const std::vector<uint8_t> repeated(256, 0x42);
    ASSERT_EQ(rc4_makekey(repeated.data(), 1, &shortKey), 0);
    ASSERT_EQ(rc4_makekey(repeated.data(), 256, &longKey), 0);
    EXPECT_EQ(std::memcmp(&shortKey, &longKey, sizeof shortKey), 0);

    // Ten bytes in one call equal three and then seven; a length of 0 changes nothing.
    const auto data = randomBytes(10, 3);
    std::vector<uint8_t> whole(10), split(10);
    // whole runs on shortKey and split on longKey. Both start from identical states, so the
    // streams must agree.
    rc4_encrypt(&shortKey, data.data(), whole.data(), 10);
    rc4_encrypt(&longKey, data.data(), split.data(), 3);
    // Zero length with null pointers must neither touch memory nor advance the state.
    rc4_encrypt(&longKey, nullptr, nullptr, 0);
    rc4_encrypt(&longKey, data.data() + 3, split.data() + 3, 7);
    EXPECT_EQ(whole, split);
}

} // namespace
