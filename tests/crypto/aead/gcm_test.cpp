/*
 * Checks the GCM one-shot call conv_mes_gcm and the streaming calls conv_start_gcm, conv_do_gcm
 * and conv_stop_gcm against NIST response files and against OpenSSL's EVP, which is the oracle for
 * the random cases. Streaming runs in this order: start, then any number of whole-block do calls,
 * then one stop call that takes the tail and writes or checks the tag. After stop, the context
 * refuses further calls. Parameterised suites repeat the checks with the portable GHASH or AES
 * path forced by guards that live for the whole test. Refusal tests check that a failed open
 * writes zeros rather than plaintext, and that the one-shot call leaves the reported length
 * untouched.
 */
#include "crypto/aead/gcm.h"
#include "crypto/aead/ghash.h"
#include "crypto/ciphers/aes_dispatch.h"

#include "AeadSupport.h"
#include "support/RunSeed.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

using aeadtest::Bytes;

namespace {

// Filler byte for output buffers. If a byte just past the reported output still holds it, the call
// wrote nothing beyond its result.
constexpr uint8_t kCanary = 0xC5;

// NIST CAVP GCM responses: encryption (with external IV) and decryption, 128-, 192- and 256-bit keys.
// Tags of 32 bits are below the library's lower bound of 8 bytes and must be refused.
void runNistFile(const std::string& name, bool encrypt)
{
    const std::string path = aeadtest::vectorDir("GCM") + name;
    const auto records = aeadtest::readResponseFile(path, {"PT", "CT", "AAD", "Tag", "IV", "Key"});
    // Requiring more than a thousand records guards against a file that parsed to little or
    // nothing, which would let the loop pass without checking anything.
    ASSERT_GT(records.size(), 1000u) << path;
    for (const auto& r : records) {
        SCOPED_TRACE(name + " Count " + r.at("Count") + " Taglen " + r.at("Taglen"));
        const Bytes key = aeadtest::fromHex(r.at("Key"));
        const Bytes iv = aeadtest::fromHex(r.at("IV"));
        const Bytes aad = aeadtest::fromHex(r.at("AAD"));
        const Bytes ct = aeadtest::fromHex(r.at("CT"));
        const Bytes tag = aeadtest::fromHex(r.at("Tag"));
        const uint8_t tagLength = static_cast<uint8_t>(tag.size());
        // The tag length comes from each record, so one loop covers every Taglen in the file. For
        // example, a 4-byte tag gives allowed false, and the call must be refused.
        const bool allowed = tagLength >= 8;
        Bytes sealed = ct;
        // The library's sealed form is ciphertext followed by the tag, so ct || tag is both the
        // expected encryption output and the decryption input.
        sealed.insert(sealed.end(), tag.begin(), tag.end());
        if (encrypt) {
            const Bytes pt = aeadtest::fromHex(r.at("PT"));
            // Seventeen spare bytes hold the longest, 16-byte tag plus one canary byte that must
            // survive.
            Bytes out(pt.size() + 17, kCanary);
            size_t outLength = 0;
            const int status = conv_mes_gcm(aeadtest::aesId(key.size()), 1, key.data(), iv.data(), iv.size(),
                                            tagLength, aeadtest::dataOrNull(aad), aad.size(),
                                            aeadtest::dataOrNull(pt), pt.size(), out.data(), &outLength);
            if (!allowed) {
                EXPECT_EQ(status, MAP_INVALID_PARAMETER);
                continue;
            }
            ASSERT_EQ(status, MAP_OK);
            ASSERT_EQ(outLength, sealed.size());
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(outLength)), sealed);
            EXPECT_EQ(out[outLength], kCanary);
        } else {
            // One spare canary byte past the sealed size.
            Bytes out(sealed.size() + 1, kCanary);
            size_t outLength = 0;
            const int status = conv_mes_gcm(aeadtest::aesId(key.size()), 0, key.data(), iv.data(), iv.size(),
                                            tagLength, aeadtest::dataOrNull(aad), aad.size(), sealed.data(),
                                            sealed.size(), out.data(), &outLength);
            // A record marked FAIL carries a tag that does not authenticate, so it must be refused
            // just like a too-short tag.
            if (!allowed || r.count("FAIL")) {
                EXPECT_EQ(status, MAP_INVALID_PARAMETER);
                // Nothing of an unverified message is released.
                if (allowed) {
                    // The output is checked for zeros only when the tag length was acceptable. A
                    // refused tag length leaves the buffer unchecked.
                    for (size_t i = 0; i < ct.size(); ++i)
                        ASSERT_EQ(out[i], 0) << i;
                }
                continue;
            }
            ASSERT_EQ(status, MAP_OK);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(outLength)), aeadtest::fromHex(r.at("PT")));
        }
    }
}

class GcmNist : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The first decrypt file stands for the whole vector set. If it is missing, setup fails
        // once with a message instead of every record failing.
        ASSERT_TRUE(std::ifstream(aeadtest::vectorDir("GCM") + "gcmDecrypt128.rsp"))
            << "python3-cryptography-vectors is missing: it is a required oracle (scripts/packages.txt)";
    }
};

TEST_P(GcmNist, Encrypt)
{
    // The guard lives through all three files, so every context in this test uses the GHASH path
    // the parameter selects; true forces the portable one.
    aeadtest::PortableGhash path(GetParam());
    for (const char* file : {"gcmEncryptExtIV128.rsp", "gcmEncryptExtIV192.rsp", "gcmEncryptExtIV256.rsp"})
        runNistFile(file, true);
}

TEST_P(GcmNist, Decrypt)
{
    aeadtest::PortableGhash path(GetParam());
    for (const char* file : {"gcmDecrypt128.rsp", "gcmDecrypt192.rsp", "gcmDecrypt256.rsp"})
        runNistFile(file, false);
}

// Each NIST test runs twice: as Native for false and as Portable for true.
INSTANTIATE_TEST_SUITE_P(GhashPath, GcmNist, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Portable" : "Native"; });

const EVP_CIPHER* openSslGcm(size_t keyLength)
{
    // Any length other than 16 or 24 falls through to AES-256.
    return keyLength == 16 ? EVP_aes_128_gcm() : keyLength == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
}

Bytes openSslSeal(const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& pt, int tagLength)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, openSslGcm(key.size()), nullptr, nullptr, nullptr);
    // The IV length is set while only the cipher is chosen, before the key and IV are loaded. That
    // order lets IVs other than 12 bytes reach OpenSSL.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data());
    int length = 0;
    // Additional data goes in with a null output pointer, and the call is skipped when there is
    // none.
    if (!aad.empty())
        EVP_EncryptUpdate(ctx, nullptr, &length, aad.data(), static_cast<int>(aad.size()));
    // Room for the ciphertext plus a full 16-byte tag. GCM adds no padding, so the Final call
    // writes no bytes.
    Bytes out(pt.size() + 16);
    EVP_EncryptUpdate(ctx, out.data(), &length, pt.data(), static_cast<int>(pt.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + length, &length);
    // The tag is read straight after the ciphertext. Asking for fewer than 16 bytes gives the
    // leading bytes of the full tag.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, tagLength, out.data() + pt.size());
    EVP_CIPHER_CTX_free(ctx);
    // Trims the buffer to ciphertext plus the requested tag. For example, 20 payload bytes with a
    // 12-byte tag give 32 bytes, the layout conv_mes_gcm produces.
    out.resize(pt.size() + static_cast<size_t>(tagLength));
    return out;
}

// Streams `in` through a started context in random whole-block pieces, then the final call with `rest`
// bytes (plus the tag when deciphering).
int streamInPieces(gcm_context* c, const Bytes& in, size_t streamed, uint8_t tagLength, Bytes& out,
                   std::mt19937& rng)
{
    size_t done = 0;
    while (done < streamed) {
        // A piece may be zero blocks, so empty calls are exercised too. The draw floors to whole
        // blocks, so `streamed` must be a multiple of 16, or the loop could keep drawing zero
        // forever.
        const size_t blocks = std::uniform_int_distribution<size_t>(0, (streamed - done) / 16)(rng);
        const int status = conv_do_gcm(c, in.data() + done, out.data() + done, blocks * 16);
        if (status != MAP_OK)
            return status;
        done += blocks * 16;
    }
    size_t finalLength = 0;
    // Everything past `streamed` goes to the final call. For a 300-byte payload streamed as 288,
    // that is 12 bytes when sealing, or 12 bytes plus the tag when opening.
    const int status = conv_stop_gcm(c, tagLength, in.data() + done, in.size() - done, out.data() + done,
                                     &finalLength);
    // `out` must be sized for the full result before the call; this trims it to what was produced.
    // For example, sealing 300 bytes with a 16-byte tag gives 288 + 28 = 316 bytes.
    out.resize(done + finalLength);
    return status;
}

// Random keys, IV lengths (mostly 12), additional data, payload lengths, tag lengths and streaming splits
// against OpenSSL's EVP.
TEST(Gcm, AgreesWithOpenSslAcrossLengthsAndSplits)
{
    testsupport::SeededBytes random;
    std::mt19937 rng(20261212);
    for (int round = 0; round < 300; ++round) {
        const size_t keyLength = std::vector<size_t>{16, 24, 32}[round % 3];
        // One round in four draws an IV of 1 to 70 bytes, which in GCM derives J0 through GHASH.
        // The other rounds use 12 bytes.
        const size_t ivLength = round % 4 == 0 ? std::uniform_int_distribution<size_t>(1, 70)(rng) : 12;
        const size_t aadLength = std::uniform_int_distribution<size_t>(0, 80)(rng);
        const size_t ptLength = std::uniform_int_distribution<size_t>(0, 300)(rng);
        // Tag lengths cover the whole accepted range, 8 to 16 bytes.
        const uint8_t tagLength = static_cast<uint8_t>(std::uniform_int_distribution<int>(8, 16)(rng));
        Bytes key(keyLength), iv(ivLength), aad(aadLength), pt(ptLength);
        random.fill(key);
        random.fill(iv);
        random.fill(aad);
        random.fill(pt);
        SCOPED_TRACE(testing::Message() << "key " << keyLength << " iv " << ivLength << " aad " << aadLength
                                        << " pt " << ptLength << " tag " << int(tagLength));
        const Bytes expected = openSslSeal(key, iv, aad, pt, tagLength);

        gcm_context c;
        ASSERT_EQ(conv_start_gcm(aeadtest::aesId(keyLength), 1, key.data(), iv.data(), iv.size(), aad.data(),
                                 aad.size(), &c),
                  MAP_OK);
        Bytes sealed(ptLength + 16);
        // Streams the largest whole-block prefix. For example, 300 bytes streams 288 and leaves 12
        // for the final call.
        ASSERT_EQ(streamInPieces(&c, pt, ptLength - ptLength % 16, tagLength, sealed, rng), MAP_OK);
        EXPECT_EQ(sealed, expected);

        // Deciphering in place, in other pieces.
        ASSERT_EQ(conv_start_gcm(aeadtest::aesId(keyLength), 0, key.data(), iv.data(), iv.size(), aad.data(),
                                 aad.size(), &c),
                  MAP_OK);
        Bytes opened = sealed;
        // The input is the sealed message with its tag. The trim inside streamInPieces leaves
        // `opened` at ptLength bytes for the comparison.
        ASSERT_EQ(streamInPieces(&c, sealed, ptLength - ptLength % 16, tagLength, opened, rng), MAP_OK);
        EXPECT_EQ(opened, pt);
    }
}

// Combined forces nothing, PortableHash forces only the portable GHASH, and PortableAes forces
// only the portable AES.
enum class Path { Combined, PortableHash, PortableAes };

// Selects the AES and GHASH implementations for contexts started while it lives.
class PathChoice {
public:
    // The GHASH guard member is built first, then AES is forced portable only for PortableAes.
    explicit PathChoice(Path path) : hash_(path == Path::PortableHash) { aes_force_portable(path == Path::PortableAes); }
    // Returns AES to the unforced state, whatever it was before. The GHASH guard member is
    // released after this body runs.
    ~PathChoice() { aes_force_portable(false); }

private:
    aeadtest::PortableGhash hash_;
};

class GcmPaths : public testing::TestWithParam<Path> {};

// Messages of many blocks in random pieces (groups of eight blocks, their remainders, pieces that split a
// group) on each path against OpenSSL, then deciphered in place.
TEST_P(GcmPaths, LongMessagesInPiecesAgreeWithOpenSsl)
{
    testsupport::SeededBytes random;
    PathChoice path(GetParam());
    std::mt19937 rng(4242);
    for (int round = 0; round < 40; ++round) {
        const size_t keyLength = std::vector<size_t>{16, 24, 32}[round % 3];
        const size_t aadLength = std::uniform_int_distribution<size_t>(0, 40)(rng);
        const size_t ptLength = std::uniform_int_distribution<size_t>(0, 3000)(rng);
        const uint8_t tagLength = 16;
        Bytes key(keyLength), iv(12), aad(aadLength), pt(ptLength);
        for (Bytes* b : {&key, &iv, &aad, &pt})
            random.fill(*b);
        SCOPED_TRACE(testing::Message() << "key " << keyLength << " aad " << aadLength << " pt " << ptLength);
        const Bytes expected = openSslSeal(key, iv, aad, pt, tagLength);
        // A payload of up to 3000 bytes gives up to 187 whole blocks, so random pieces often span
        // several eight-block groups.
        const size_t streamed = ptLength - ptLength % 16;

        gcm_context c;
        ASSERT_EQ(conv_start_gcm(aeadtest::aesId(keyLength), 1, key.data(), iv.data(), 12, aad.data(), aad.size(), &c),
                  MAP_OK);
        Bytes sealed = pt;
        // Starts as the payload, grown by 16 bytes so the tag fits. streamInPieces trims it to
        // ptLength + 16.
        sealed.resize(ptLength + 16);
        // The input is a temporary copy, so the pieces are read from a buffer other than the one
        // being written.
        ASSERT_EQ(streamInPieces(&c, Bytes(pt), streamed, tagLength, sealed, rng), MAP_OK);
        EXPECT_EQ(sealed, expected);

        Bytes buffer = sealed;
        size_t length = 0;
        ASSERT_EQ(conv_mes_gcm(aeadtest::aesId(keyLength), 0, key.data(), iv.data(), 12, tagLength, aad.data(),
                               aad.size(), buffer.data(), buffer.size(), buffer.data(), &length),
                  MAP_OK);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(length)), pt);

        // A changed block deep inside the message is caught and nothing is released.
        if (streamed >= 160) {
            buffer = sealed;
            // Byte 150 lies in block 9 (bytes 144 to 159), inside the streamed whole-block region
            // because streamed is at least 160.
            buffer[150] ^= 0x01;
            EXPECT_EQ(conv_mes_gcm(aeadtest::aesId(keyLength), 0, key.data(), iv.data(), 12, tagLength, aad.data(),
                                   aad.size(), buffer.data(), buffer.size(), buffer.data(), &length),
                      MAP_INVALID_PARAMETER);
            // Opening in place overwrote the ciphertext, so after the refusal the first ptLength
            // bytes must read as zeros: neither plaintext nor ciphertext.
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(ptLength)), Bytes(ptLength, 0));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Path, GcmPaths, testing::Values(Path::Combined, Path::PortableHash, Path::PortableAes),
                         [](const testing::TestParamInfo<Path>& info) {
                             return info.param == Path::Combined       ? "Combined"
                                    : info.param == Path::PortableHash ? "PortableHash"
                                                                       : "PortableAes";
                         });

// x^-1 = x^(2^128 - 2) in GF(2^128).
Bytes inverse(const Bytes& x)
{
    Bytes a = x;
    // Each round squares and multiplies by x, taking exponent e to 2e + 1. Starting from x^1, 126
    // rounds reach x^(2^127 - 1), and the last squaring gives x^(2^128 - 2). The nonzero elements
    // form a group of order 2^128 - 1, so that power is the inverse; a zero input stays zero.
    for (int i = 0; i < 126; ++i) {
        multiply_gf2_128(a.data(), a.data(), a.data());
        multiply_gf2_128(a.data(), a.data(), x.data());
    }
    multiply_gf2_128(a.data(), a.data(), a.data());
    return a;
}

// A 16-byte IV whose J0 = GHASH(IV || 0^64 || [128]64) is the given block: J0 = ((IV·H) ^ L)·H, solved for IV.
Bytes ivForJ0(const Bytes& key, const Bytes& j0)
{
    Bytes H(16), zero(16, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    // H is the AES-128 encryption of the zero block, so this helper takes only a 16-byte key.
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_EncryptUpdate(ctx, H.data(), &length, zero.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    const Bytes hInverse = inverse(H);
    Bytes x(16);
    // Undoes the last multiplication: x = J0·H^-1 = (IV·H) ^ L.
    multiply_gf2_128(x.data(), j0.data(), hInverse.data());
    x[15] ^= 0x80;   // the length block: 128 bits of IV
    Bytes iv(16);
    // Undoes the first multiplication: IV = (IV·H)·H^-1.
    multiply_gf2_128(iv.data(), x.data(), hInverse.data());
    // Forwards again, to be sure the IV gives this J0.
    Bytes check(16);
    multiply_gf2_128(check.data(), iv.data(), H.data());
    check[15] ^= 0x80;
    multiply_gf2_128(check.data(), check.data(), H.data());
    EXPECT_EQ(check, j0);
    return iv;
}

// The 32-bit counter wraps from FF FF FF FF to 00 00 00 00 without carrying into the rest of the block, also
// inside a group of eight blocks.
TEST(Gcm, CounterWrapsWithinItsLastFourBytes)
{
    testsupport::SeededBytes random;
    const Bytes key(16, 0x5C);
    Bytes pt(300);
    random.fill(pt);
    // A 300-byte payload needs 19 counter blocks after J0. With tail fffffffe the first counter is
    // ffffffff and the second wraps to 00000000. With ffffffff the first counter already wraps,
    // and with fffffffd the wrap comes at the third block.
    for (const char* tail : {"fffffffe", "ffffffff", "fffffffd"}) {
        SCOPED_TRACE(tail);
        // J0 is 16 hex digits, then ffffffff, then the four-byte tail. The all-ones bytes just
        // before the counter would change if a wrap carried into them.
        const Bytes j0 = aeadtest::fromHex(std::string("0123456789abcdefffffffff").substr(0, 16) + "ffffffff" + tail);
        const Bytes iv = ivForJ0(key, j0);
        Bytes out(pt.size() + 16);
        size_t outLength = 0;
        ASSERT_EQ(conv_mes_gcm(3, 1, key.data(), iv.data(), iv.size(), 16, nullptr, 0, pt.data(), pt.size(),
                               out.data(), &outLength),
                  MAP_OK);
        // OpenSSL's GCM increments only the last 32 bits, so any carry would show up as a
        // mismatch.
        EXPECT_EQ(out, openSslSeal(key, iv, {}, pt, 16));
    }
}

// The one-shot calls may run in place over the caller's buffer, as the streaming ones do.
TEST(Gcm, OneShotInPlace)
{
    testsupport::SeededBytes random;
    Bytes key(24), iv(12), aad(5), pt(70);
    for (Bytes* b : {&key, &iv, &aad, &pt})
        random.fill(*b);
    Bytes buffer = pt;
    // The plaintext sits at the start of a buffer grown by 16 bytes for the tag, and sealing
    // writes ciphertext and tag over it.
    buffer.resize(pt.size() + 16);
    size_t length = 0;
    ASSERT_EQ(conv_mes_gcm(5, 1, key.data(), iv.data(), 12, 16, aad.data(), aad.size(), buffer.data(), pt.size(),
                           buffer.data(), &length),
              MAP_OK);
    EXPECT_EQ(buffer, openSslSeal(key, iv, aad, pt, 16));
    // Opens the sealed bytes in the same buffer, using the length the seal reported: 70 + 16 = 86.
    ASSERT_EQ(conv_mes_gcm(5, 0, key.data(), iv.data(), 12, 16, aad.data(), aad.size(), buffer.data(), length,
                           buffer.data(), &length),
              MAP_OK);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(length)), pt);
}

enum class Tamper { Tag, Cipher, Aad, Iv, TooShort };

struct TamperCase {
    const char* name;
    Tamper what;
};

// Whatever is changed, the message is refused and the output holds nothing of it.
TEST(Gcm, TamperedMessagesReleaseNothing)
{
    testsupport::SeededBytes random;
    const TamperCase cases[] = {{"tag", Tamper::Tag},
                                {"cipherText", Tamper::Cipher},
                                {"additionalData", Tamper::Aad},
                                {"iv", Tamper::Iv},
                                {"shorterThanTag", Tamper::TooShort}};
    Bytes key(32), iv(12), aad(20), pt(45);
    random.fill(key);
    random.fill(iv);
    random.fill(aad);
    random.fill(pt);
    const Bytes sealed = openSslSeal(key, iv, aad, pt, 16);
    for (const TamperCase& t : cases) {
        SCOPED_TRACE(t.name);
        // Fresh copies each round, so only one input differs from the sealed original.
        Bytes in = sealed, a = aad, v = iv;
        switch (t.what) {
        case Tamper::Tag: in.back() ^= 0x01; break;
        case Tamper::Cipher: in[3] ^= 0x80; break;
        case Tamper::Aad: a[19] ^= 0x40; break;
        case Tamper::Iv: v[0] ^= 0x02; break;
        case Tamper::TooShort: in.resize(15); break;
        }
        // The output is only as large as the input, which is 15 bytes for TooShort. That is why
        // the 45-byte zero check below skips that case.
        Bytes out(in.size(), kCanary);
        // Sentinel length: a refused call must not write through outLength.
        size_t outLength = 12345;
        EXPECT_EQ(conv_mes_gcm(6, 0, key.data(), v.data(), v.size(), 16, a.data(), a.size(), in.data(), in.size(),
                               out.data(), &outLength),
                  MAP_INVALID_PARAMETER);
        EXPECT_EQ(outLength, 12345u);
        if (t.what != Tamper::TooShort) {
            for (size_t i = 0; i < pt.size(); ++i)
                ASSERT_EQ(out[i], 0) << i;
        }
    }

    // The streaming final call zeroes its own piece on a bad tag.
    gcm_context c;
    ASSERT_EQ(conv_start_gcm(6, 0, key.data(), iv.data(), 12, aad.data(), aad.size(), &c), MAP_OK);
    Bytes out(sealed.size(), kCanary);
    // The first 32 ciphertext bytes are opened by a streaming call before any tag check. Only the
    // final call's own output is required to be cleared.
    ASSERT_EQ(conv_do_gcm(&c, sealed.data(), out.data(), 32), MAP_OK);
    // The remaining 13 ciphertext bytes plus the 16-byte tag. Flipping a bit of the last tag byte
    // breaks authentication.
    Bytes last(sealed.begin() + 32, sealed.end());
    last.back() ^= 0x80;
    size_t finalLength = 0;
    EXPECT_EQ(conv_stop_gcm(&c, 16, last.data(), last.size(), out.data() + 32, &finalLength), MAP_INVALID_PARAMETER);
    // Bytes 32 to 44 are what the final call wrote.
    for (size_t i = 32; i < 45; ++i)
        EXPECT_EQ(out[i], 0) << i;
}

TEST(Gcm, BoundariesAndRefusals)
{
    Bytes key(16, 0x11), iv(12, 0x22), data(64, 0x33);
    size_t outLength = 0;
    Bytes out(100);

    // The empty message gives the tag alone, and the tag alone opens to nothing.
    ASSERT_EQ(conv_mes_gcm(3, 1, key.data(), iv.data(), 12, 16, nullptr, 0, nullptr, 0, out.data(), &outLength),
              MAP_OK);
    // With no payload, the output is exactly the 16-byte tag.
    EXPECT_EQ(outLength, 16u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), openSslSeal(key, iv, {}, {}, 16));
    Bytes tag(out.begin(), out.begin() + 16);
    Bytes opened(16, kCanary);
    ASSERT_EQ(conv_mes_gcm(3, 0, key.data(), iv.data(), 12, 16, nullptr, 0, tag.data(), 16, opened.data(), &outLength),
              MAP_OK);
    EXPECT_EQ(outLength, 0u);

    // A 12-byte tag seals and opens; 7 and 17 are refused.
    ASSERT_EQ(conv_mes_gcm(3, 1, key.data(), iv.data(), 12, 12, nullptr, 0, data.data(), 20, out.data(), &outLength),
              MAP_OK);
    // 20 payload bytes plus a 12-byte tag.
    EXPECT_EQ(outLength, 32u);
    Bytes back(32);
    EXPECT_EQ(conv_mes_gcm(3, 0, key.data(), iv.data(), 12, 12, nullptr, 0, out.data(), 32, back.data(), &outLength),
              MAP_OK);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 20), Bytes(data.begin(), data.begin() + 20));
    // 7 is below the 8-byte minimum, 17 is above the 16-byte tag, and 0 is below both.
    for (uint8_t bad : {uint8_t(7), uint8_t(17), uint8_t(0)})
        EXPECT_EQ(conv_mes_gcm(3, 1, key.data(), iv.data(), 12, bad, nullptr, 0, data.data(), 20, out.data(),
                               &outLength),
                  MAP_INVALID_PARAMETER);

    // Algorithms other than AES, an empty IV, a streaming length that is not whole blocks.
    gcm_context c;
    for (int algorithm : {0, 1, 2, 7, -1})
        EXPECT_EQ(conv_start_gcm(algorithm, 1, key.data(), iv.data(), 12, nullptr, 0, &c), MAP_INVALID_PARAMETER);
    EXPECT_EQ(conv_start_gcm(3, 1, key.data(), iv.data(), 0, nullptr, 0, &c), MAP_INVALID_PARAMETER);
    ASSERT_EQ(conv_start_gcm(3, 1, key.data(), iv.data(), 12, nullptr, 0, &c), MAP_OK);
    // 20 bytes is not whole blocks, so the call is refused. The context stays usable, as the calls
    // below show.
    EXPECT_EQ(conv_do_gcm(&c, data.data(), out.data(), 20), MAP_INVALID_PARAMETER);
    // A final piece longer than a block.
    size_t finalLength = 0;
    // 17 bytes exceeds one block when sealing. This refusal does not spend the context either.
    EXPECT_EQ(conv_stop_gcm(&c, 16, data.data(), 17, out.data(), &finalLength), MAP_INVALID_PARAMETER);

    // A payload beyond 2^39 - 256 bits is refused, counted in 64 bits.
    c.dataLength = (uint64_t(1) << 36) - 48;
    // Brings the count to 2^36 - 32 bytes, exactly the limit.
    EXPECT_EQ(conv_do_gcm(&c, data.data(), out.data(), 16), MAP_OK);
    // Another block would reach 2^36 - 16 bytes, past the limit.
    EXPECT_EQ(conv_do_gcm(&c, data.data(), out.data(), 16), MAP_INVALID_PARAMETER);
    // Even a single final byte would pass the limit, yet an empty final piece is still accepted
    // and spends the context.
    EXPECT_EQ(conv_stop_gcm(&c, 16, data.data(), 1, out.data(), &finalLength), MAP_INVALID_PARAMETER);
    EXPECT_EQ(conv_stop_gcm(&c, 16, data.data(), 0, out.data(), &finalLength), MAP_OK);

    // After the final call the context is spent.
    EXPECT_EQ(conv_do_gcm(&c, data.data(), out.data(), 16), MAP_INVALID_PARAMETER);
    EXPECT_EQ(conv_stop_gcm(&c, 16, data.data(), 0, out.data(), &finalLength), MAP_INVALID_PARAMETER);
}

} // namespace
