/*
 * Tests CCM sealing and opening against NIST CAVP response files and against OpenSSL, then checks
 * parameter limits and the handling of tampered messages. Each test drives either the one-shot
 * conv_mes_ccm or the streaming sequence: conv_start_ccm, then whole-block conv_do_ccm calls, then
 * conv_stop_ccm. That sequence must run in order, with the total input length announced at start.
 * Output buffers are prefilled with a canary or a known value, so writes past the reported length
 * are caught. The same prefill catches plaintext left behind after a failed check.
 */
#include "crypto/aead/ccm.h"

#include "AeadSupport.h"
#include "support/RunSeed.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

using aeadtest::Bytes;

namespace {

// Fill byte for outputs; the byte just after the written length must still hold it.
constexpr uint8_t kCanary = 0xC5;

Bytes field(const std::map<std::string, std::string>& r, const char* name, const char* lengthName)
{
    Bytes b = aeadtest::fromHex(r.at(name));
    // The files write an empty field as 00 with a length of 0, so the decoded hex is cut to the
    // stated length.
    b.resize(std::stoul(r.at(lengthName)));   // "00" stands for the empty string
    return b;
}

// NIST CAVP CCM: the four encryption files (varying additional data, nonce, payload and tag lengths) and the
// decryption-verification file with its failing tags, for all three key sizes.
TEST(CcmNist, EncryptionAndVerification)
{
    ASSERT_TRUE(std::ifstream(aeadtest::vectorDir("CCM") + "VADT128.rsp"))
        << "python3-cryptography-vectors is missing: it is a required oracle (scripts/packages.txt)";
    // Counts the records checked. The bound at the end fails the test if the files parse into too
    // few records.
    size_t checked = 0;
    for (const char* size : {"128", "192", "256"}) {
        for (const char* kind : {"VADT", "VNT", "VPT", "VTT", "DVPT"}) {
            const std::string file = std::string(kind) + size + ".rsp";
            const bool verify = std::string(kind) == "DVPT";
            for (const auto& r : aeadtest::readResponseFile(aeadtest::vectorDir("CCM") + file,
                                                            {"Adata", "Payload", "CT", "Result"})) {
                SCOPED_TRACE(file + " Count " + r.at("Count"));
                const Bytes key = aeadtest::fromHex(r.at("Key"));
                const Bytes nonce = aeadtest::fromHex(r.at("Nonce"));
                const Bytes aad = field(r, "Adata", "Alen");
                const uint8_t M = static_cast<uint8_t>(std::stoul(r.at("Tlen")));
                // L is the byte width of the payload length field, and the nonce fills the other
                // 15 - L bytes. A 7-byte nonce gives L = 8, and a 13-byte nonce gives L = 2.
                const uint8_t L = static_cast<uint8_t>(15 - nonce.size());
                const Bytes ct = aeadtest::fromHex(r.at("CT"));
                size_t outLength = 0;
                if (!verify) {
                    const Bytes payload = field(r, "Payload", "Plen");
                    // One spare byte beyond the payload and the M-byte tag holds the canary, which
                    // must survive the seal.
                    Bytes out(payload.size() + M + 1, kCanary);
                    ASSERT_EQ(conv_mes_ccm(aeadtest::aesId(key.size()), 1, key.data(), L, M, nonce.data(),
                                           aeadtest::dataOrNull(aad), aad.size(), aeadtest::dataOrNull(payload),
                                           payload.size(), out.data(), &outLength),
                              MAP_OK);
                    // CT in the files is the ciphertext followed by the tag, so the whole written
                    // output must equal it.
                    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(outLength)), ct);
                    EXPECT_EQ(out[outLength], kCanary);
                } else {
                    Bytes out(ct.size(), kCanary);
                    const int status = conv_mes_ccm(aeadtest::aesId(key.size()), 0, key.data(), L, M, nonce.data(),
                                                    aeadtest::dataOrNull(aad), aad.size(), ct.data(), ct.size(),
                                                    out.data(), &outLength);
                    // Any Result that does not start with Pass is an expected refusal.
                    if (r.at("Result").rfind("Pass", 0) == 0) {
                        ASSERT_EQ(status, MAP_OK);
                        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(outLength)),
                                  field(r, "Payload", "Plen"));
                    } else {
                        EXPECT_EQ(status, MAP_INVALID_PARAMETER);
                        // A refused message must leave the payload part of the output zeroed, not
                        // filled with plaintext or the canary. The M bytes at the end, matching
                        // the tag, are not checked.
                        for (size_t i = 0; i + M < ct.size(); ++i)
                            ASSERT_EQ(out[i], 0) << i;
                    }
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 2500u);
}

// Reference seal through OpenSSL's EVP CCM interface. The result is the ciphertext followed by the
// M-byte tag.
Bytes openSslCcmSeal(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& pt, int M)
{
    const EVP_CIPHER* cipher =
        key.size() == 16 ? EVP_aes_128_ccm() : key.size() == 24 ? EVP_aes_192_ccm() : EVP_aes_256_ccm();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
    // The nonce length and tag length are set before the key and nonce are given.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_SET_TAG, M, nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data());
    int length = 0;
    // CCM needs the total payload length before any additional data, so it is passed first with
    // null buffers.
    EVP_EncryptUpdate(ctx, nullptr, &length, nullptr, static_cast<int>(pt.size()));
    if (!aad.empty())
        EVP_EncryptUpdate(ctx, nullptr, &length, aad.data(), static_cast<int>(aad.size()));
    Bytes out(pt.size() + static_cast<size_t>(M));
    EVP_EncryptUpdate(ctx, out.data(), &length, pt.data(), static_cast<int>(pt.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + length, &length);
    // The tag is read after the final call and stored right after the ciphertext.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_GET_TAG, M, out.data() + pt.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Random L, M, additional data (across the 2- and 6-byte length encodings) and payloads against OpenSSL,
// streamed in random whole-block pieces.
TEST(Ccm, AgreesWithOpenSslAcrossParameters)
{
    testsupport::SeededBytes random;
    std::mt19937 rng(1212);
    // The 120 rounds cycle through the three key sizes. The fixed seed 1212 makes L, M, the
    // lengths and the piece sizes repeatable.
    for (int round = 0; round < 120; ++round) {
        const size_t keyLength = std::vector<size_t>{16, 24, 32}[round % 3];
        const uint8_t L = static_cast<uint8_t>(std::uniform_int_distribution<int>(2, 8)(rng));
        // M is an even value from 4 to 16 and L is from 2 to 8, matching the refusals checked
        // further down.
        const uint8_t M = static_cast<uint8_t>(2 * std::uniform_int_distribution<int>(2, 8)(rng));
        size_t aadLength = std::uniform_int_distribution<size_t>(0, 40)(rng);
        // Every tenth round uses 65279 bytes of additional data, and every twentieth uses 65280.
        // These are the last length that fits the 2-byte length encoding and the first that needs
        // the 6-byte one.
        if (round % 10 == 0)
            aadLength = 65279 + static_cast<size_t>(round % 20 == 0);
        const size_t ptLength = std::uniform_int_distribution<size_t>(0, 200)(rng);
        Bytes key(keyLength), nonce(15 - L), aad(aadLength), pt(ptLength);
        random.fill(key);
        random.fill(nonce);
        random.fill(aad);
        random.fill(pt);
        SCOPED_TRACE(testing::Message() << "L " << int(L) << " M " << int(M) << " aad " << aadLength << " pt "
                                        << ptLength);
        const Bytes expected = openSslCcmSeal(key, nonce, aad, pt, M);

        for (uint8_t direction : {uint8_t(1), uint8_t(0)}) {
            // Sealing takes the plaintext and must match OpenSSL. Opening takes OpenSSL's sealed
            // output and must give the plaintext back.
            const Bytes& in = direction ? pt : expected;
            ccm_context c;
            // The announced length is in.size(), which for opening includes the M-byte tag.
            ASSERT_EQ(conv_start_ccm(aeadtest::aesId(keyLength), direction, key.data(), L, M, nonce.data(),
                                     aad.data(), aad.size(), in.size(), &c),
                      MAP_OK);
            // Only the whole 16-byte blocks of the plaintext length are streamed. For example, 50
            // bytes streams 48 and leaves 2 for the final call; when opening, the tag also goes to
            // the final call.
            const size_t streamed = ptLength - ptLength % 16;
            Bytes out(in.size() + M);
            size_t done = 0;
            while (done < streamed) {
                // Each call takes a random number of blocks, from one up to all that remain.
                const size_t blocks = std::uniform_int_distribution<size_t>(1, (streamed - done) / 16)(rng);
                ASSERT_EQ(conv_do_ccm(&c, in.data() + done, out.data() + done, blocks * 16), MAP_OK);
                done += blocks * 16;
            }
            // finalLength goes in as the size of the last piece and comes back as the number of
            // bytes written. That is the remaining payload plus the tag when sealing, and the
            // remaining payload when opening.
            size_t finalLength = in.size() - done;
            ASSERT_EQ(conv_stop_ccm(&c, in.data() + done, out.data() + done, &finalLength), MAP_OK);
            out.resize(done + finalLength);
            EXPECT_EQ(out, direction ? expected : pt);
        }
    }
}

TEST(Ccm, OneShotInPlace)
{
    testsupport::SeededBytes random;
    Bytes key(16), nonce(11), aad(30), pt(50);
    for (Bytes* b : {&key, &nonce, &aad, &pt})
        random.fill(*b);
    Bytes buffer = pt;
    buffer.resize(pt.size() + 12);
    size_t length = 0;
    // Input and output are the same buffer, with 12 spare bytes for the tag. The sealed result
    // must equal OpenSSL's ciphertext and tag.
    ASSERT_EQ(conv_mes_ccm(3, 1, key.data(), 4, 12, nonce.data(), aad.data(), aad.size(), buffer.data(), pt.size(),
                           buffer.data(), &length),
              MAP_OK);
    EXPECT_EQ(buffer, openSslCcmSeal(key, nonce, aad, pt, 12));
    // Opening in place reads the 62 sealed bytes and writes the 50 plaintext bytes over their
    // start, and length comes back as 50.
    ASSERT_EQ(conv_mes_ccm(3, 0, key.data(), 4, 12, nonce.data(), aad.data(), aad.size(), buffer.data(), length,
                           buffer.data(), &length),
              MAP_OK);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(length)), pt);
}

TEST(Ccm, RefusesWhatTheStandardForbids)
{
    const Bytes key(16, 0x42), nonce(13, 0x07), data(64, 0x99);
    ccm_context c;
    struct Parameters {
        uint8_t L, M;
    } bad[] = {{1, 8}, {9, 8}, {0, 8}, {2, 2}, {2, 18}, {2, 7}, {2, 0}};
    for (const Parameters& p : bad)
        EXPECT_EQ(conv_start_ccm(3, 1, key.data(), p.L, p.M, nonce.data(), nullptr, 0, 16, &c), MAP_INVALID_PARAMETER)
            << int(p.L) << " " << int(p.M);
    EXPECT_EQ(conv_start_ccm(2, 1, key.data(), 2, 8, nonce.data(), nullptr, 0, 16, &c), MAP_INVALID_PARAMETER);
    // The payload length must fit in L bytes; a decryption payload must hold the tag.
    EXPECT_EQ(conv_start_ccm(3, 1, key.data(), 2, 8, nonce.data(), nullptr, 0, 65536, &c), MAP_INVALID_PARAMETER);
    // Two length bytes hold at most 65535.
    EXPECT_EQ(conv_start_ccm(3, 1, key.data(), 2, 8, nonce.data(), nullptr, 0, 65535, &c), MAP_OK);
    // Seven bytes cannot hold the 8-byte tag.
    EXPECT_EQ(conv_start_ccm(3, 0, key.data(), 2, 8, nonce.data(), nullptr, 0, 7, &c), MAP_INVALID_PARAMETER);
    // A missing output is refused, not wiped.
    size_t outLength = 0;
    EXPECT_EQ(conv_mes_ccm(3, 0, key.data(), 2, 8, nonce.data(), nullptr, 0, data.data(), 24, nullptr, &outLength),
              MAP_INVALID_PARAMETER);

    // No more payload than announced, in streaming or final calls, and not less at the end.
    Bytes out(128);
    // Twenty bytes are announced, so one 16-byte block may be streamed and the final call must
    // bring exactly the remaining 4.
    ASSERT_EQ(conv_start_ccm(3, 1, key.data(), 2, 8, nonce.data(), nullptr, 0, 20, &c), MAP_OK);
    EXPECT_EQ(conv_do_ccm(&c, data.data(), out.data(), 32), MAP_INVALID_PARAMETER);
    ASSERT_EQ(conv_do_ccm(&c, data.data(), out.data(), 16), MAP_OK);
    // A second block would bring the total to 32, past the 20 announced.
    EXPECT_EQ(conv_do_ccm(&c, data.data(), out.data(), 16), MAP_INVALID_PARAMETER);
    size_t length = 5;
    // Five is one byte more than remains and 3 is one byte fewer. Both are refused, and the
    // context still accepts the retry with 4.
    EXPECT_EQ(conv_stop_ccm(&c, data.data(), out.data(), &length), MAP_INVALID_PARAMETER);
    length = 3;
    EXPECT_EQ(conv_stop_ccm(&c, data.data(), out.data(), &length), MAP_INVALID_PARAMETER);
    length = 4;
    EXPECT_EQ(conv_stop_ccm(&c, data.data(), out.data(), &length), MAP_OK);
    // The 4 payload bytes plus the 8-byte tag.
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(conv_do_ccm(&c, data.data(), out.data(), 0), MAP_INVALID_PARAMETER);   // spent
}

TEST(Ccm, TamperedMessagesReleaseNothing)
{
    testsupport::SeededBytes random;
    Bytes key(32), nonce(12), aad(9), pt(40);
    random.fill(key);
    random.fill(nonce);
    random.fill(aad);
    random.fill(pt);
    // Sealed once with a 10-byte tag. Each case below changes a copy of it, which must then fail
    // to open.
    const Bytes sealed = openSslCcmSeal(key, nonce, aad, pt, 10);
    struct Case {
        const char* name;
        size_t flip;       // index into the sealed message, or npos
        bool flipAad;
        size_t truncate;   // new length, or 0
    } cases[] = {{"tag", sealed.size() - 1, false, 0},
                 {"cipherText", 39, false, 0},
                 {"additionalData", std::string::npos, true, 0},
                 {"shorterThanAnnounced", std::string::npos, false, 30}};
    // Index 39 is the last ciphertext byte of the 40-byte payload. Truncating to 30 makes the last
    // 10 kept bytes, which are ciphertext, stand in the tag position.
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Bytes in = sealed, a = aad;
        if (t.flip != std::string::npos)
            in[t.flip] ^= 0x04;
        if (t.flipAad)
            a[0] ^= 0x04;
        if (t.truncate)
            in.resize(t.truncate);
        Bytes out(in.size(), kCanary);
        // 777 marks the length as untouched, because a refused open must not report a length.
        size_t outLength = 777;
        EXPECT_EQ(conv_mes_ccm(6, 0, key.data(), 3, 10, nonce.data(), a.data(), a.size(), in.data(), in.size(),
                               out.data(), &outLength),
                  MAP_INVALID_PARAMETER);
        EXPECT_EQ(outLength, 777u);
        // Every output byte in front of the tag position must be zero after the refusal.
        for (size_t i = 0; i + 10 < in.size(); ++i)
            ASSERT_EQ(out[i], 0) << i;
    }
    size_t outLength = 0;
    Bytes out(sealed.size());
    // The unaltered message opens correctly, which shows that the refusals above come from the
    // alterations.
    ASSERT_EQ(conv_mes_ccm(6, 0, key.data(), 3, 10, nonce.data(), aad.data(), aad.size(), sealed.data(), sealed.size(),
                           out.data(), &outLength),
              MAP_OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 40), pt);
}

} // namespace
