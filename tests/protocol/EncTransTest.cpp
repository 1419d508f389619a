/*
 * Checks EncTrans, Aes256 and MessageBuilder's encrypted output against envelopes built here step
 * by step with OpenSSL calls. The helpers derive the two keys, pad, encrypt and tag as the product
 * code is expected to. oracleSeal joins them into the layout: the little-endian outer word 0x80,
 * the 16-byte IV, the ciphertext, then a 32-byte tag over IV and ciphertext. Tests compare sealed
 * bytes and open what either side sealed. They also feed Decrypt tampered or
 * authentic-but-malformed envelopes to check which error text each case raises.
 */
#include "ProtocolTestSupport.h"
#include "protocol/Aes256.h"
#include "protocol/EncTrans.h"
#include "protocol/Message.h"
#include "protocol/MessageBuilder.h"
#include "protocol/ProtocolExceptions.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <stdexcept>

// The envelope checked against an independent construction with OpenSSL: AES-256-CBC without OpenSSL's own
// padding (the zero bytes and length byte are added here), HMAC-SHA-256, SHA-256 key derivation.
namespace {

using protocoltest::expectThrowWithText;
using protocoltest::hex;
using protocoltest::hexOf;

// The output buffer is sized to SHA-256's 32-byte digest before OpenSSL writes into it.
ByteArray sha256(const ByteArray_constSlice& data)
{
    ByteArray out(32, 0);
    SHA256(data.data(), data.size(), out.data());
    return out;
}

// Appends the counter as four big-endian bytes (three zeros, then n) and hashes the result: n = 1
// gives the encryption key and n = 2 the HMAC key, as the first test checks against MakeEncryptKey
// and MakeHmacKey.
ByteArray derivedKey(const ByteArray_constSlice& sessionKey, unsigned char n)
{
    ByteArray input(sessionKey);
    const unsigned char counter[4] = {0, 0, 0, n};
    input.append(counter, counter + 4);
    return sha256(input);
}

ByteArray hmacSha256(const ByteArray_constSlice& key, const ByteArray_constSlice& data)
{
    ByteArray out(32, 0);
    unsigned int length = 32;
    // The length OpenSSL reports is not read back; an HMAC-SHA-256 tag is always 32 bytes.
    HMAC(EVP_sha256(), key.data(), int(key.size()), data.data(), data.size(), out.data(), &length);
    return out;
}

// Runs AES-256-CBC in either direction. With padding off, the input must be whole 16-byte blocks;
// otherwise the final call fails, the EXPECT_EQ records a test failure, and the partial output is
// still returned.
ByteArray aesCbc(bool encrypt, const ByteArray_constSlice& key, const ByteArray_constSlice& iv,
                 const ByteArray_constSlice& data)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    // Padding is off so padded() is the only padding, and decrypting hands back the padding bytes
    // for the tests to compare.
    EVP_CIPHER_CTX_set_padding(context, 0);
    ByteArray out(data.size() + 16, 0);
    int length = 0;
    int finalLength = 0;
    EXPECT_EQ(1, EVP_CipherUpdate(context, out.data(), &length, data.data(), int(data.size())));
    EXPECT_EQ(1, EVP_CipherFinal_ex(context, out.data() + length, &finalLength));
    EVP_CIPHER_CTX_free(context);
    out.resize(size_t(length + finalLength));
    return out;
}

// Pads to the next multiple of 16 with zero bytes and a last byte holding the pad count, from 1 to
// 16. For 14 bytes the count is 2, giving one 00 and then 02; for 16 bytes it is 16, so a whole
// extra block is added.
ByteArray padded(ByteArray data)
{
    const size_t padding = 16 - data.size() % 16;
    data.resize(data.size() + padding - 1);
    data.push_back(static_cast<unsigned char>(padding));
    return data;
}

// Little-endian, so 0x80 becomes 80 00 00 00, which is what the outer-word check in the sealing
// test expects.
ByteArray le32(uint32_t value)
{
    ByteArray out;
    appendLendianInt(out, value);
    return out;
}

ByteArray concat(std::initializer_list<ByteArray> parts)
{
    ByteArray out;
    for (const ByteArray& part : parts)
        out.append(part.begin(), part.end());
    return out;
}

// An envelope sealed by the oracle around any plaintext, so tests can make authentic envelopes whose
// contents break the rules.
ByteArray oracleSeal(const ByteArray& plaintextBeforePadding, const ByteArray& iv, const ByteArray& sessionKey,
                     bool pad = true)
{
    // With pad false the caller supplies whole blocks itself, so a test can choose the final byte
    // that Decrypt will read as the pad count.
    const ByteArray ciphertext =
        aesCbc(true, derivedKey(sessionKey, 1), iv, pad ? padded(plaintextBeforePadding) : plaintextBeforePadding);
    const ByteArray authenticated = concat({iv, ciphertext});
    // The tag covers IV and ciphertext only; the outer word lies outside it, which is why a
    // changed outer word is reported as a wrong type rather than a wrong HMAC.
    return concat({le32(0x80), authenticated, hmacSha256(derivedKey(sessionKey, 2), authenticated)});
}

// The length field is a separate argument so a test can declare a length that disagrees with the
// payload. Type, sequence and length are each four little-endian bytes ahead of the payload.
ByteArray innerBlock(uint32_t type, uint32_t sequence, const ByteArray& payload, uint32_t length)
{
    return concat({le32(type), le32(sequence), le32(length), payload});
}

const ByteArray kKey = hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
const ByteArray kIv = hex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");

// makeKey takes any counter, and the one-byte session key shows the derivation accepts a key of
// any length.
TEST(EncTrans, KeysAreHashesOfTheSessionKeyAndACounter)
{
    EXPECT_EQ(hexOf(derivedKey(kKey, 1)), hexOf(EncTrans::MakeEncryptKey(kKey)));
    EXPECT_EQ(hexOf(derivedKey(kKey, 2)), hexOf(EncTrans::MakeHmacKey(kKey)));
    EXPECT_NE(hexOf(EncTrans::MakeEncryptKey(kKey)), hexOf(EncTrans::MakeHmacKey(kKey)));
    EXPECT_EQ(hexOf(derivedKey(hex("FF"), 7)), hexOf(EncTrans::makeKey(hex("FF"), 7)));
}

TEST(EncTrans, SealsAsTheOracleDoesAndOpensWhatItSealed)
{
    struct Case {
        uint32_t type;
        uint32_t sequence;
        const char* payload;
        size_t envelopeLength;
    };
    // An envelopeLength of 0 skips the size check. Size is the 4-byte outer word + 16-byte IV +
    // ciphertext + 32-byte tag: a 12-byte inner block padded to 16 gives 68, and a 16-byte one
    // padded to 32 gives 84. The last case pairs the largest sequence number with a multi-block
    // payload.
    const Case cases[] = {
        {0x69, 3, "", 68},        // inner block of 12 bytes, padded with 00 00 00 04
        {0x70, 0, "3000", 68},    // the telephone-call request: 14 bytes, padded with 00 02
        {0x68, 1, "30020400", 84}, // inner block of exactly 16 bytes gets a whole padding block
        {0x6A, 0xFFFFFFFF, "3081800480" "00000000000000000000000000000000000000000000000000000000000000"
                          "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                          "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                          "0000000000000000000000000000000000000000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const ByteArray payload = hex(c.payload);
        const ByteArray envelope = EncTrans::Encrypt(c.type, c.sequence, payload, kIv, kKey);
        const ByteArray expected = oracleSeal(innerBlock(c.type, c.sequence, payload, uint32_t(payload.size())), kIv, kKey);
        EXPECT_EQ(hexOf(expected), hexOf(envelope));
        if (c.envelopeLength != 0)
            EXPECT_EQ(c.envelopeLength, envelope.size());
        // The outer word and the IV travel in clear as the first 20 bytes.
        EXPECT_EQ("80000000" + hexOf(kIv), hexOf(subSlice(envelope, 0, 20)));

        unsigned type = 0;
        // Decrypt is given the expected sequence number, returns the payload and writes the inner
        // type through its first argument.
        EXPECT_EQ(hexOf(payload), hexOf(EncTrans::Decrypt(type, c.sequence, envelope, kKey)));
        EXPECT_EQ(c.type, type);
    }
}

TEST(EncTrans, OpensWhatTheOracleSealed)
{
    const ByteArray payload = hex("3005A003020105");
    const ByteArray envelope = oracleSeal(innerBlock(0x68, 2, payload, uint32_t(payload.size())), kIv, kKey);
    const Message message = Message::ParseEncrypted(envelope, 2, kKey);
    EXPECT_EQ(0x68u, message.type());
    EXPECT_EQ(5u, message.getShortInt(0xA0));
}

TEST(EncTrans, RefusesTamperedEnvelopes)
{
    const ByteArray payload = hex("3005A003020105");
    const ByteArray envelope = EncTrans::Encrypt(0x6A, 5, payload, kIv, kKey);

    // Any changed bit after the outer word: the IV, the ciphertext or the tag.
    for (size_t position : {size_t(4), size_t(19), size_t(20), envelope.size() - 33, envelope.size() - 32,
                            envelope.size() - 1}) {
        SCOPED_TRACE(position);
        ByteArray changed(envelope);
        // Positions 4 and 19 are the IV's first and last bytes, 20 and size-33 the ciphertext's,
        // size-32 and size-1 the tag's. Every flip gives the HMAC error, so the tag is checked
        // before anything is decrypted or parsed.
        changed[position] ^= 0x01;
        unsigned type = 0;
        expectThrowWithText<ProtocolException>([&] { EncTrans::Decrypt(type, 5, changed, kKey); }, "Invalid HMAC");
    }
    unsigned type = 0;
    // A different session key derives a different HMAC key, so an intact envelope fails the same
    // check.
    expectThrowWithText<ProtocolException>([&] { EncTrans::Decrypt(type, 5, envelope, hex("00")); }, "Invalid HMAC");

    ByteArray cut(envelope);
    // Dropping 16 bytes shifts the last 32 bytes, which Decrypt takes as the tag, onto the last
    // ciphertext block plus half the real tag.
    cut.resize(cut.size() - 16);
    expectThrowWithText<ProtocolException>([&] { EncTrans::Decrypt(type, 5, cut, kKey); }, "Invalid HMAC");

    // The sequence number sits inside the encrypted block and is compared only after the HMAC
    // passes; the text names the expected value first.
    expectThrowWithText<ProtocolException>([&] { EncTrans::Decrypt(type, 6, envelope, kKey); },
                                           "Unexpected sequence-counter. Expected 6 got 5");
    expectThrowWithText<ProtocolException>([&] { EncTrans::Decrypt(type, 2, EncTrans::Encrypt(0x68, 1, payload, kIv, kKey), kKey); },
                                           "Unexpected sequence-counter. Expected 2 got 1");

    ByteArray outer(envelope);
    // The first byte of the little-endian outer word, 0x80, becomes 0x81.
    outer[0] = 0x81;
    expectThrowWithText<ProtocolException>([&] { EncTrans::Decrypt(type, 5, outer, kKey); }, "Expected outer type 0x80");

    // Too-short input throws std::out_of_range rather than ProtocolException; 64 bytes is the
    // outer word, IV, a 12-byte stretch and the tag.
    expectThrowWithText<std::out_of_range>([&] { EncTrans::Decrypt(type, 5, ByteArray(63, 0x80), kKey); },
                                           "EncTrans::Decrypt(): Data must be at least 64 bytes");
    ByteArray sixtyFour(64, 0);
    // At exactly 64 bytes the size check passes and the outer word is checked next.
    sixtyFour[0] = 0x81;
    expectThrowWithText<ProtocolException>([&] { EncTrans::Decrypt(type, 5, sixtyFour, kKey); },
                                           "Expected outer type 0x80");
}

// Every envelope here carries a valid tag, so the errors come from the checks made after
// decryption.
TEST(EncTrans, RefusesAuthenticEnvelopesWithBrokenContents)
{
    const ByteArray payload = hex("3000");
    unsigned type = 0;
    // Inner length field one more than the payload.
    expectThrowWithText<ProtocolException>(
        [&] { EncTrans::Decrypt(type, 0, oracleSeal(innerBlock(0x68, 0, payload, 3), kIv, kKey), kKey); },
        "Decrypted message has invalid size");
    // Inner header incomplete.
    expectThrowWithText<ProtocolException>(
        [&] { EncTrans::Decrypt(type, 0, oracleSeal(hex("6800000000000000"), kIv, kKey), kKey); },
        "Decrypted message has invalid size");
    // A last byte of 0 or above 16 is no padding.
    for (const char* block : {"68000000000000000000000000000000", "68000000000000000000000000000011"}) {
        SCOPED_TRACE(block);
        expectThrowWithText<ProtocolException>(
            [&] { EncTrans::Decrypt(type, 0, oracleSeal(hex(block), kIv, kKey, false), kKey); },
            "Could not decrypt message");
    }
    // A ciphertext that is not whole blocks (a 64-byte envelope has 12), authentic all the same.
    const ByteArray ragged = hex("000000000000000000000000");
    const ByteArray authenticated = concat({kIv, ragged});
    const ByteArray envelope = concat({le32(0x80), authenticated, hmacSha256(derivedKey(kKey, 2), authenticated)});
    ASSERT_EQ(64u, envelope.size());
    expectThrowWithText<ProtocolException>([&] { EncTrans::Decrypt(type, 0, envelope, kKey); },
                                           "Could not decrypt message");
}

// The sole-control block has no outer word: IV, then the ciphertext of type 302, data length and
// data, then a tag over IV and ciphertext. For n = 8 the 16-byte inner block pads to 32, so 16 +
// 32 + 32 = 80; for n = 0 the 8 bytes pad to 16, giving 64.
TEST(EncTrans, SoleControlBlock)
{
    for (size_t n : {0u, 7u, 8u, 33u, 100u}) {
        SCOPED_TRACE(n);
        const ByteArray data(n, 0x33);
        const ByteArray block = EncTrans::EncryptForSoleControl(302, data, kIv, kKey);
        EXPECT_EQ(16 + 16 * ((8 + n) / 16 + 1) + 32, block.size());
        const ByteArray authenticated = subSlice(block, 0, block.size() - 32);
        EXPECT_EQ(hexOf(hmacSha256(derivedKey(kKey, 2), authenticated)), hexOf(subSlice(block, block.size() - 32)));
        // subSlice takes an offset and a length: the ciphertext starts after the IV and stops 32
        // bytes before the end.
        const ByteArray ciphertext = subSlice(block, 16, block.size() - 48);
        const ByteArray plain = aesCbc(false, derivedKey(kKey, 1), kIv, ciphertext);
        EXPECT_EQ(hexOf(padded(concat({le32(302), le32(uint32_t(n)), data}))), hexOf(plain));
    }
}

// EncryptWithoutPadding refuses a part block and keeps 16 bytes at 16. Encrypt refuses a one-byte
// key, and Decrypt refuses empty input. Encrypt of empty input yields one whole padding block.
TEST(Aes256, RefusesWhatTheModeCannotTake)
{
    expectThrowWithText<ProtocolException>([] { Aes256::EncryptWithoutPadding(ByteArray(15, 0), kIv, kKey); },
                                           "Count not encrypt message");
    EXPECT_EQ(16u, Aes256::EncryptWithoutPadding(ByteArray(16, 0), kIv, kKey).size());
    expectThrowWithText<ProtocolException>([] { Aes256::Encrypt(ByteArray(1, 0), kIv, hex("00")); },
                                           "Could not encrypt message");
    expectThrowWithText<ProtocolException>([] { Aes256::Decrypt(ByteArray(), kIv, kKey); },
                                           "Could not decrypt message");
    EXPECT_EQ(16u, Aes256::Encrypt(ByteArray(), kIv, kKey).size());
}

TEST(MessageBuilder, BuildEncryptedSealsTheSequenceUnderTheType)
{
    MessageBuilder builder(0x69);
    builder.AddInteger(0xA0, 5u);
    const ByteArray envelope = builder.BuildEncrypted(4, kIv, kKey);
    const Message message = Message::ParseEncrypted(envelope, 4, kKey);
    EXPECT_EQ(0x69u, message.type());
    EXPECT_EQ(5u, message.getShortInt(0xA0));
    // Build()'s bytes after its first four, which the oracle wraps with type, sequence number and
    // length to match BuildEncrypted.
    const ByteArray sequence = subSlice(builder.Build(), 4);
    EXPECT_EQ(hexOf(oracleSeal(innerBlock(0x69, 4, sequence, uint32_t(sequence.size())), kIv, kKey)), hexOf(envelope));
}

} // namespace
