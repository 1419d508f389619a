// The DES-based ids: MDC-2 against its published vectors, MDC-4 and the single-length hash against a small
// reference built on OpenSSL's DES, and the padding codes of the finishing step.

#define OPENSSL_SUPPRESS_DEPRECATED   // DES_ecb_encrypt serves as an independent DES

#include "HashTestSupport.h"

#include <openssl/des.h>

#include <cstring>

using namespace hashtest;

namespace {

// One-shot hash: the output buffer is sized by the id's digest length, and a status other than
// MAP_OK fails the test but the buffer is still returned.
Bytes desHash(unsigned id, int paddingCode, const Bytes& data)
{
    Bytes digest(hash_digestLength(id));
    EXPECT_EQ(MAP_OK, hash_mes(id, paddingCode, data.data(), uint32_t(data.size()), digest.data()));
    return digest;
}

// a is taken by value, so the caller's vector is untouched and the copy is extended and returned.
Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// E(t(K), M) XOR M with OpenSSL's DES, t setting the first key byte to (byte AND 0x9F) OR mark.
Bytes referenceStep(const Bytes& key, uint8_t mark, const Bytes& m)
{
    DES_cblock k, in, out;
    std::memcpy(k, key.data(), 8);
    // Masking with 0x9f clears bits 5 and 6 before the mark sets one of them; e.g. 0x52 & 0x9f =
    // 0x12, and | 0x40 gives back 0x52, while 0x25 & 0x9f = 0x05 and | 0x20 gives 0x25, so the
    // initial registers pass through unchanged.
    k[0] = uint8_t((k[0] & 0x9f) | mark);
    std::memcpy(in, m.data(), 8);
    DES_key_schedule schedule;
    // The unchecked schedule takes the chaining value as it is, with no parity or weak-key check
    // that could reject it.
    DES_set_key_unchecked(&k, &schedule);
    DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
    Bytes result(8);
    for (int i = 0; i < 8; ++i)
        result[i] = out[i] ^ m[i];
    return result;
}

// Both inputs must be 8 bytes long: the result is the first 4 bytes of left followed by the last 4
// of right.
Bytes halves(const Bytes& left, const Bytes& right)
{
    Bytes joined(left.begin(), left.begin() + 4);
    joined.insert(joined.end(), right.begin() + 4, right.end());
    return joined;
}

Bytes referenceMdc2(const Bytes& data)
{
    // Starting registers: eight 0x52 bytes and eight 0x25 bytes, which is exactly the
    // empty-message MDC-2 digest expected below.
    Bytes a(8, 0x52), b(8, 0x25);
    // Only whole 8-byte blocks are processed; any trailing partial block is ignored, as padding
    // code 0 does.
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        const Bytes m(data.begin() + i, data.begin() + i + 8);
        const Bytes c1 = referenceStep(a, 0x40, m), c2 = referenceStep(b, 0x20, m);
        // The right halves cross over: a keeps c1's left half and c2's right half, and b gets the
        // reverse.
        a = halves(c1, c2);
        b = halves(c2, c1);
    }
    return concat(a, b);
}

// MDC-4 over whole blocks: an MDC-2 step into D1, D2, then the old registers encrypted crosswise.
Bytes referenceMdc4(const Bytes& data)
{
    Bytes a(8, 0x52), b(8, 0x25);
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        const Bytes m(data.begin() + i, data.begin() + i + 8);
        const Bytes c1 = referenceStep(a, 0x40, m), c2 = referenceStep(b, 0x20, m);
        const Bytes d1 = halves(c1, c2), d2 = halves(c2, c1);
        // Both of these steps read a and b before they are reassigned on the next two lines, so
        // this order must be kept.
        const Bytes f1 = referenceStep(d1, 0x40, b), f2 = referenceStep(d2, 0x20, a);
        a = halves(f1, f2);
        b = halves(f2, f1);
    }
    return concat(a, b);
}

Bytes referenceSingle(const Bytes& data)
{
    Bytes h(8, 0x52);
    for (size_t i = 0; i + 8 <= data.size(); i += 8)
        h = referenceStep(h, 0x40, Bytes(data.begin() + i, data.begin() + i + 8));
    return h;
}

TEST(DesHashTest, Mdc2PublishedVectors)
{
    const Bytes nowIs = bytesOfText("Now is the time for all ");
    // The first message is exactly 24 bytes, or three blocks, so nothing is left for code 1956 to
    // finish; the 43-byte fox sentence leaves 3 pending bytes for it.
    EXPECT_EQ("42e50cd224baceba760bdd2bd409281a", hexOf(desHash(HASH_MDC2, 1956, nowIs)));
    EXPECT_EQ("000ed54e093d61679aefbeae05bfe33a",
              hexOf(desHash(HASH_MDC2, 1956, bytesOfText("The quick brown fox jumps over the lazy dog"))));
    EXPECT_EQ("52525252525252522525252525252525", hexOf(desHash(HASH_MDC2, 1956, {})));
}

TEST(DesHashTest, AllThreeChainsMatchAReferenceOnIndependentDes)
{
    std::mt19937 random(5);
    // Every length is a multiple of 8, so code 0 drops nothing and the references, which ignore
    // partial blocks, see the whole input.
    for (size_t length : {0, 8, 16, 64, 120}) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        const Bytes data = randomBytes(random, length);
        EXPECT_EQ(hexOf(referenceMdc2(data)), hexOf(desHash(HASH_MDC2, 0, data)));
        EXPECT_EQ(hexOf(referenceMdc4(data)), hexOf(desHash(HASH_MDC4, 0, data)));
        EXPECT_EQ(hexOf(referenceSingle(data)), hexOf(desHash(HASH_DES_SINGLE, 0, data)));
    }
}

// Each finishing rule equals hashing, with code 0, the data followed by the padding that the rule appends.
TEST(DesHashTest, PaddingCodesAppendTheirBlocks)
{
    std::mt19937 random(9);
    const Bytes d3 = randomBytes(random, 3), d8 = randomBytes(random, 8), d11 = randomBytes(random, 11),
                d13 = randomBytes(random, 13);
    struct Case { const char* name; unsigned id; int code; Bytes data; Bytes equivalent; };
    // Worked padding: code 1960 fills to the next 16-byte boundary with 0xff and ends with a count
    // byte, so 3 bytes take 12 0xff bytes plus 13, an empty message takes 15 plus 16, and 11 bytes
    // take 4 plus 5. Code 1959 under MDC-4 adds 0x80, zeros up to 8 bytes, then the bit length 24
    // in 8 big-endian bytes.
    const Case cases[] = {
        {"Code0DropsThePartialBlock", HASH_MDC2, 0, d13, Bytes(d13.begin(), d13.begin() + 8)},
        {"Pkcs7AfterAWholeBlock", HASH_MDC2, 1961, d8, concat(d8, Bytes(8, 0x08))},
        {"FfShortMessageMdc2", HASH_MDC2, 1960, d3, concat(concat(d3, Bytes(12, 0xff)), {13})},
        {"FfShortMessageMdc4", HASH_MDC4, 1960, d3, concat(concat(d3, Bytes(12, 0xff)), {13})},
        {"FfEmptyMessage", HASH_MDC2, 1960, {}, concat(Bytes(15, 0xff), {16})},
        {"FfAfterAWholeBlock", HASH_MDC4, 1960, d11, concat(concat(d11, Bytes(4, 0xff)), {5})},
        {"LengthPaddingMdc4", HASH_MDC4, 1959, d3, concat(concat(d3, {0x80, 0, 0, 0, 0}), {0, 0, 0, 0, 0, 0, 0, 24})},
        {"LengthCodeGivesNoBlockForMdc2", HASH_MDC2, 1959, d11, Bytes(d11.begin(), d11.begin() + 8)},
        {"ZerosWithNothingPending", HASH_DES_SINGLE, 1956, d8, d8},
        {"Iso7816Single", HASH_DES_SINGLE, 1962, d3, concat(concat(d3, {0x80}), Bytes(4, 0))},
        {"UnknownCodeAppendsNothing", HASH_DES_SINGLE, 4711, d11, Bytes(d11.begin(), d11.begin() + 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hexOf(desHash(c.id, 0, c.equivalent)), hexOf(desHash(c.id, c.code, c.data)));
    }
}

// Id 6 writes 16 bytes, zero-fills a partial last block, and streams like the others.
TEST(DesHashTest, TwoKeyHashZeroFillsAndStreams)
{
    std::mt19937 random(13);
    const Bytes data = randomBytes(random, 21);
    const Bytes digest = desHash(HASH_DES_TWO_KEYS, 0, data);
    EXPECT_EQ(16u, digest.size());
    // 21 bytes are two blocks and 5 pending bytes; the digest must equal that of the 24 bytes
    // completed by three zeros even under code 1961, and must differ from the first 16 bytes
    // alone, so the pending bytes are hashed and not dropped.
    EXPECT_EQ(hexOf(digest), hexOf(desHash(HASH_DES_TWO_KEYS, 1961, concat(data, Bytes(3, 0)))));
    EXPECT_NE(hexOf(digest), hexOf(desHash(HASH_DES_TWO_KEYS, 0, Bytes(data.begin(), data.begin() + 16))));

    for (unsigned id : {HASH_MDC2, HASH_MDC4, HASH_DES_TWO_KEYS, HASH_DES_SINGLE}) {
        SCOPED_TRACE(testing::Message() << "id " << id);
        hash_context ctx;
        ASSERT_EQ(MAP_OK, start_hash(id, &ctx));
        // Twenty one-byte do_hash calls, then the 21st byte handed to stop_hash: the finish must
        // join its own data to the buffered partial block.
        for (size_t i = 0; i < 20; ++i)
            ASSERT_EQ(MAP_OK, do_hash(id, &ctx, &data[i], 1));
        Bytes streamed(hash_digestLength(id));
        ASSERT_EQ(MAP_OK, stop_hash(id, &ctx, 1962, &data[20], 1, streamed.data()));
        EXPECT_EQ(hexOf(desHash(id, 1962, data)), hexOf(streamed));
    }
}

// HMAC over MDC-2, whose digest (16 bytes) is longer than its block (8): a long key keeps its first 8 bytes.
TEST(DesHashTest, HmacOverMdc2HashesLongKeysIntoTheBlock)
{
    const Bytes key = bytesOfText("a key longer than one block");
    const Bytes data = bytesOfText("message");
    Bytes mac(16), macFromHashedKey(16);
    ASSERT_EQ(MAP_OK, hmac_mes(HASH_MDC2, key.data(), uint32_t(key.size()), data.data(), uint32_t(data.size()),
                               mac.data()));
    // The key is 27 bytes, so code 0 hashes its first three blocks and drops the last 3 bytes;
    // equality requires hmac_mes to shorten a long key the same way.
    const Bytes hashedKey = desHash(HASH_MDC2, 0, key);
    ASSERT_EQ(MAP_OK, hmac_mes(HASH_MDC2, hashedKey.data(), 8, data.data(), uint32_t(data.size()),
                               macFromHashedKey.data()));
    EXPECT_EQ(hexOf(macFromHashedKey), hexOf(mac));
}

} // namespace
