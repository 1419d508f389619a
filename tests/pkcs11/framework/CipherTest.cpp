// Software encryption and decryption with the symmetric mechanisms: OpenSSL as the oracle for every
// mechanism and key size (both directions, one part and random splits of many parts), then the streaming
// layer's lengths, the output protocol and the refusals.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>

#include "OpenSslProviders.h"
#include "SoftwareKeys.h"

namespace {

using testp11::Bytes;
using testp11::SeededRandom;

// One oracle row: OpenSSL's cipher name, the matching mechanism, key type and key length in bytes,
// block size, IV length, whether PKCS padding applies, and RC2's effective key bits.
struct CipherCase {
    const char* name; // OpenSSL's
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE keyType;
    std::size_t keyLength;
    std::size_t block; // 1 for RC4
    std::size_t ivLength;
    bool padded;
    CK_ULONG rc2Bits; // 0 unless RC2
};

// The padding flag is applied separately in openSsl, so one OpenSSL name serves both the plain and
// the _PAD row. RC2 runs with 40, 64 and 128 effective bits, one case with a 5-byte key, and RC4
// with 16- and 256-byte keys.
const CipherCase kCases[] = {
    {"AES-128-ECB", CKM_AES_ECB, CKK_AES, 16, 16, 0, false, 0},
    {"AES-192-CBC", CKM_AES_CBC, CKK_AES, 24, 16, 16, false, 0},
    {"AES-256-CBC", CKM_AES_CBC_PAD, CKK_AES, 32, 16, 16, true, 0},
    {"AES-128-CBC", CKM_AES_CBC_PAD, CKK_AES, 16, 16, 16, true, 0},
    {"AES-256-ECB", CKM_AES_ECB, CKK_AES, 32, 16, 0, false, 0},
    {"DES-ECB", CKM_DES_ECB, CKK_DES, 8, 8, 0, false, 0},
    {"DES-CBC", CKM_DES_CBC, CKK_DES, 8, 8, 8, false, 0},
    {"DES-CBC", CKM_DES_CBC_PAD, CKK_DES, 8, 8, 8, true, 0},
    {"DES-EDE-ECB", CKM_DES3_ECB, CKK_DES2, 16, 8, 0, false, 0},
    {"DES-EDE-CBC", CKM_DES3_CBC, CKK_DES2, 16, 8, 8, false, 0},
    {"DES-EDE3-ECB", CKM_DES3_ECB, CKK_DES3, 24, 8, 0, false, 0},
    {"DES-EDE3-CBC", CKM_DES3_CBC_PAD, CKK_DES3, 24, 8, 8, true, 0},
    {"DES-EDE-CBC", CKM_DES3_CBC_PAD, CKK_DES2, 16, 8, 8, true, 0},
    {"RC2-ECB", CKM_RC2_ECB, CKK_RC2, 16, 8, 0, false, 128},
    {"RC2-CBC", CKM_RC2_CBC, CKK_RC2, 5, 8, 8, false, 40},
    {"RC2-CBC", CKM_RC2_CBC_PAD, CKK_RC2, 16, 8, 8, true, 64},
    {"RC4", CKM_RC4, CKK_RC4, 16, 1, 0, false, 0},
    {"RC4", CKM_RC4, CKK_RC4, 256, 1, 0, false, 0},
};

// The mechanism with its parameter, kept alive with it.
struct Mechanism {
    // RC2 in CBC mode takes CK_RC2_CBC_PARAMS (bits plus an 8-byte IV), RC2 in ECB mode takes
    // CK_RC2_PARAMS (the bits alone), other IV modes take the IV bytes, and ECB or RC4 take no
    // parameter. The parameter points into this object, so it must stay in place while the
    // mechanism is used.
    Mechanism(const CipherCase& c, const Bytes& iv) : rc2Cbc{c.rc2Bits, {}}, rc2(c.rc2Bits), iv(iv)
    {
        mechanism = {c.mechanism, nullptr, 0};
        if (c.keyType == CKK_RC2 && c.ivLength > 0) {
            std::memcpy(rc2Cbc.iv, iv.data(), 8);
            mechanism.pParameter = &rc2Cbc;
            mechanism.ulParameterLen = sizeof rc2Cbc;
        } else if (c.keyType == CKK_RC2) {
            mechanism.pParameter = &rc2;
            mechanism.ulParameterLen = sizeof rc2;
        } else if (c.ivLength > 0) {
            // Points at the member copy, not at the constructor argument, so the parameter stays
            // valid after the caller's IV goes.
            mechanism.pParameter = this->iv.data();
            mechanism.ulParameterLen = this->iv.size();
        }
    }
    CK_RC2_CBC_PARAMS rc2Cbc;
    CK_RC2_PARAMS rc2;
    Bytes iv;
    CK_MECHANISM mechanism;
};

Bytes openSsl(const CipherCase& c, const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt)
{
    EXPECT_TRUE(testp11::loadOpenSslProviders());
    // Fetches the cipher by name through the providers just loaded. On failure the EXPECTs record
    // it and an empty result comes back.
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.name, nullptr);
    EXPECT_NE(cipher, nullptr) << c.name;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The key length is set after the cipher is chosen and before the key is installed, since RC2
    // and RC4 take keys of varying length. RC2's effective bits are set in that same gap.
    bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1;
    if (ok && c.rc2Bits != 0)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_RC2_KEY_BITS, static_cast<int>(c.rc2Bits), nullptr) == 1;
    ok = ok && EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt) == 1;
    ok = ok && EVP_CIPHER_CTX_set_padding(ctx, c.padded ? 1 : 0) == 1;
    // 32 spare bytes cover the single block that padding can add, at most 16.
    Bytes out(in.size() + 32);
    int length = 0, last = 0;
    ok = ok && EVP_CipherUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(in.size())) == 1 &&
         EVP_CipherFinal_ex(ctx, out.data() + length, &last) == 1;
    EXPECT_TRUE(ok) << c.name;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    out.resize(ok ? static_cast<std::size_t>(length + last) : 0);
    return out;
}

class SoftwareCipher : public testp11::SoftwareKeyFixture {
protected:
    CK_RV init(bool encrypt, CK_MECHANISM* mechanism, P11Obj* key)
    {
        return encrypt ? P11Session_encryptInit(session, mechanism, key)
                       : P11Session_decryptInit(session, mechanism, key);
    }

    // One part after a size query.
    Bytes onePart(bool encrypt, CK_MECHANISM* mechanism, P11Obj* key, Bytes in)
    {
        EXPECT_EQ(init(encrypt, mechanism, key), CKR_OK);
        auto call = encrypt ? P11Session_encrypt : P11Session_decrypt;
        CK_ULONG length = 0;
        // A null output buffer makes this a size query: the call reports the needed length and
        // keeps the operation alive.
        EXPECT_EQ(call(session, in.data(), in.size(), nullptr, &length), CKR_OK);
        Bytes out(length + 1); // never a null buffer, which would be another size query
        EXPECT_EQ(call(session, in.data(), in.size(), out.data(), &length), CKR_OK);
        // Trims the one spare byte and any length the query overestimated.
        out.resize(length);
        // A one-part call ends the operation, whatever the outcome.
        EXPECT_EQ(session->active.code, P11_OP_NONE);
        return out;
    }

    // Updates over random pieces, each after a size query that must announce its output exactly, then the
    // final call.
    Bytes manyParts(bool encrypt, CK_MECHANISM* mechanism, P11Obj* key, Bytes in, SeededRandom& random)
    {
        EXPECT_EQ(init(encrypt, mechanism, key), CKR_OK);
        auto update = encrypt ? P11Session_encryptUpdate : P11Session_decryptUpdate;
        auto final = encrypt ? P11Session_encryptFinal : P11Session_decryptFinal;
        Bytes out;
        std::size_t done = 0;
        while (done < in.size()) {
            // Each piece is drawn at random and capped at what remains of the input.
            const std::size_t piece = std::min(in.size() - done, random.below(40));
            CK_ULONG announced = 0;
            EXPECT_EQ(update(session, in.data() + done, piece, nullptr, &announced), CKR_OK);
            // The buffer gets one byte more than announced, yet the call must report exactly the
            // announced length, so an overstated query is caught.
            Bytes part(announced + 1);
            CK_ULONG length = part.size();
            EXPECT_EQ(update(session, in.data() + done, piece, part.data(), &length), CKR_OK);
            EXPECT_EQ(length, announced);
            out.insert(out.end(), part.begin(), part.begin() + length);
            done += piece;
        }
        CK_ULONG announced = 0;
        // The final call is also queried first, then filled under the same exact-length check.
        EXPECT_EQ(final(session, nullptr, &announced), CKR_OK);
        Bytes last(announced + 1);
        CK_ULONG length = last.size();
        EXPECT_EQ(final(session, last.data(), &length), CKR_OK);
        EXPECT_EQ(length, announced);
        out.insert(out.end(), last.begin(), last.begin() + length);
        EXPECT_EQ(session->active.code, P11_OP_NONE);
        return out;
    }
};

TEST_F(SoftwareCipher, AgreesWithOpenSslInBothDirectionsInOnePartAndInRandomPieces)
{
    SeededRandom random;
    for (const CipherCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.name << " mechanism 0x" << std::hex << c.mechanism);
        Bytes keyValue = random.bytes(c.keyLength);
        // Keeps the top seven bits and sets the lowest so that the count of one bits is odd. For
        // example, 0x06 has two ones, so it becomes 0x07; 0x02 has one, so it stays.
        if (c.keyType == CKK_DES || c.keyType == CKK_DES2 || c.keyType == CKK_DES3)
            for (CK_BYTE& b : keyValue) // odd parity, which the create flow asks of DES keys
                b = static_cast<CK_BYTE>((b & 0xfe) | (__builtin_popcount(b & 0xfe) % 2 == 0));
        P11Obj* key = secretKey(c.keyType, keyValue);
        ASSERT_NE(key, nullptr);
        // Lengths run from 0 to 7 whole blocks. Only padded modes and RC4 (block 1) get extra
        // bytes, up to block+2 of them, which can go past a block; unpadded block modes need whole
        // blocks.
        for (std::size_t blocks : {0, 1, 2, 3, 7}) {
            const std::size_t extra = c.padded || c.block == 1 ? random.below(c.block + 3) : 0;
            const Bytes plain = random.bytes(blocks * c.block + extra);
            const Bytes iv = random.bytes(c.ivLength);
            Mechanism mechanism(c, iv);
            const Bytes expected = openSsl(c, keyValue, iv, plain, true);
            EXPECT_EQ(onePart(true, &mechanism.mechanism, key, plain), expected) << plain.size() << " bytes";
            EXPECT_EQ(manyParts(true, &mechanism.mechanism, key, plain, random), expected);
            // A padded encryption always yields at least one block, so an empty result means the
            // oracle failed; decrypting it would only add a second failure. Unpadded empty input
            // still decrypts to empty.
            if (!(c.padded && expected.empty())) {
                EXPECT_EQ(onePart(false, &mechanism.mechanism, key, expected), plain);
                EXPECT_EQ(manyParts(false, &mechanism.mechanism, key, expected, random), plain);
            }
            // Also confirms that OpenSSL itself round-trips this row.
            EXPECT_EQ(openSsl(c, keyValue, iv, expected, false), plain);
        }
    }
}

class CipherEdges : public SoftwareCipher {
protected:
    void SetUp() override
    {
        SoftwareCipher::SetUp();
        // Every byte of the DES key is 0x13, which has three one bits and so already has odd
        // parity.
        aes = secretKey(CKK_AES, Bytes(16, 0x2b));
        des = secretKey(CKK_DES, Bytes(8, 0x13));
    }
    P11Obj* aes = nullptr;
    P11Obj* des = nullptr;
    // The IVs are declared before the mechanisms that point into them, so they are initialized
    // first and live as long as the fixture.
    Bytes iv16 = Bytes(16, 7);
    Bytes iv8 = Bytes(8, 7);
    CK_MECHANISM aesCbcPad{CKM_AES_CBC_PAD, iv16.data(), 16};
    CK_MECHANISM aesCbc{CKM_AES_CBC, iv16.data(), 16};
    CK_MECHANISM desCbc{CKM_DES_CBC, iv8.data(), 8};
    CK_MECHANISM desCbcPad{CKM_DES_CBC_PAD, iv8.data(), 8};
    CK_MECHANISM desEcb{CKM_DES_ECB, nullptr, 0};
};

TEST_F(CipherEdges, OnePartLengths)
{
    struct LengthCase {
        CK_MECHANISM* mechanism;
        bool encrypt;
        CK_ULONG in;
        CK_RV rv;
        CK_ULONG out; // the size query's answer
    };
    // Padded encryption grows 32 to 48 and 31 to 32, and turns 0 into one block of 16; a padded
    // decryption of 32 announces at most 31, since padding takes at least one byte. DES ECB on 12
    // bytes and unpadded AES decryption of 20 are not whole blocks, and an empty padded decryption
    // is refused.
    const LengthCase cases[] = {
        {&aesCbcPad, true, 32, CKR_OK, 48},
        {&aesCbcPad, true, 31, CKR_OK, 32},
        {&aesCbcPad, true, 0, CKR_OK, 16},
        {&aesCbcPad, false, 32, CKR_OK, 31},
        {&desEcb, true, 12, CKR_DATA_LEN_RANGE, 0},
        {&aesCbc, false, 20, CKR_DATA_LEN_RANGE, 0},
        {&aesCbcPad, false, 0, CKR_ENCRYPTED_DATA_INVALID, 0},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mechanism 0x" << std::hex << c.mechanism->mechanism << std::dec
                                        << (c.encrypt ? " encrypt " : " decrypt ") << c.in);
        P11Obj* key = c.mechanism->mechanism == CKM_DES_ECB ? des : aes;
        ASSERT_EQ(init(c.encrypt, c.mechanism, key), CKR_OK);
        Bytes in(c.in, 0x55);
        CK_ULONG length = 0;
        auto call = c.encrypt ? P11Session_encrypt : P11Session_decrypt;
        EXPECT_EQ(call(session, in.data(), in.size(), nullptr, &length), c.rv);
        if (c.rv == CKR_OK) {
            EXPECT_EQ(length, c.out);
            // The query kept the operation; a refusal ended it.
            Bytes out(length);
            // The 0x55 bytes may not decrypt to valid padding, so any code is accepted except one
            // showing that the query had ended the operation.
            EXPECT_NE(call(session, in.data(), in.size(), out.data(), &length), CKR_OPERATION_NOT_INITIALIZED);
        }
        // Whether it succeeded or was refused, the real call leaves no operation behind.
        EXPECT_EQ(session->active.code, P11_OP_NONE);
    }
}

TEST_F(CipherEdges, UpdatesPassWholeBlocksAndHoldBackThePaddedLastBlock)
{
    ASSERT_EQ(P11Session_encryptInit(session, &desCbc, des), CKR_OK);
    Bytes in(64, 1), out(64);
    CK_ULONG length = out.size();
    // Unpadded DES CBC in 8-byte blocks: 5 bytes stay pending with none out; adding 4 gives 9, so
    // 8 come out and 1 stays; 1 plus 7 is one block; 24 are three blocks; and the final call has
    // nothing left.
    EXPECT_EQ(P11Session_encryptUpdate(session, in.data(), 5, out.data(), &length), CKR_OK);
    EXPECT_EQ(length, 0u);
    length = out.size();
    EXPECT_EQ(P11Session_encryptUpdate(session, in.data(), 4, out.data(), &length), CKR_OK);
    EXPECT_EQ(length, 8u);
    length = out.size();
    EXPECT_EQ(P11Session_encryptUpdate(session, in.data(), 7, out.data(), &length), CKR_OK);
    EXPECT_EQ(length, 8u) << "one byte was pending";
    length = out.size();
    EXPECT_EQ(P11Session_encryptUpdate(session, in.data(), 24, out.data(), &length), CKR_OK);
    EXPECT_EQ(length, 24u);
    length = out.size();
    EXPECT_EQ(P11Session_encryptFinal(session, out.data(), &length), CKR_OK);
    EXPECT_EQ(length, 0u);

    // A padded decryption keeps the last block back until the final call.
    const Bytes plain(40, 9);
    // 40 bytes padded to AES blocks give 48.
    const Bytes cipher = onePart(true, &aesCbcPad, aes, plain);
    ASSERT_EQ(cipher.size(), 48u);
    ASSERT_EQ(P11Session_decryptInit(session, &aesCbcPad, aes), CKR_OK);
    Bytes data(64);
    length = data.size();
    // The first 16 bytes could be the padded last block, so none come out yet.
    EXPECT_EQ(P11Session_decryptUpdate(session, const_cast<CK_BYTE*>(cipher.data()), 16, data.data(), &length), CKR_OK);
    EXPECT_EQ(length, 0u);
    // An 8-byte buffer is too small. The update announces 32 and keeps its input unconsumed, so
    // the same 32 bytes can be passed again.
    length = 8;
    EXPECT_EQ(P11Session_decryptUpdate(session, const_cast<CK_BYTE*>(cipher.data()) + 16, 32, data.data(), &length),
              CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 32u);
    length = data.size();
    EXPECT_EQ(P11Session_decryptUpdate(session, const_cast<CK_BYTE*>(cipher.data()) + 16, 32, data.data(), &length),
              CKR_OK);
    // 16 held plus 32 new is 48: the first 32 come out and the last 16 stay held.
    EXPECT_EQ(length, 32u);
    CK_ULONG lastLength = 0;
    EXPECT_EQ(P11Session_decryptFinal(session, nullptr, &lastLength), CKR_OK);
    // The held block carries 40 − 32 = 8 plaintext bytes and 8 padding bytes.
    EXPECT_EQ(lastLength, 8u);
    CK_ULONG shortLength = 3;
    // A too-small final reports the 8 it needs and keeps the operation, since the next call still
    // succeeds.
    EXPECT_EQ(P11Session_decryptFinal(session, data.data() + 32, &shortLength), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(shortLength, 8u);
    EXPECT_EQ(P11Session_decryptFinal(session, data.data() + 32, &lastLength), CKR_OK);
    data.resize(40);
    // 32 from the update plus 8 from the final call rebuild all 40 bytes.
    EXPECT_EQ(data, plain);
}

// The final call of a padded multi-part run announces all it writes: on encryption the whole padded last
// block, also when the updates left nothing pending; on decryption the unpadded rest. The call then fills a
// buffer of exactly that length and not a byte behind it.
TEST_F(CipherEdges, PaddedFinalAnnouncesItsWholeOutput)
{
    // A byte past the announced length stays at this value unless the final call writes too far.
    constexpr CK_BYTE kCanary = 0xA5;
    for (CK_MECHANISM* mechanism : {&aesCbcPad, &desCbcPad}) {
        P11Obj* key = mechanism == &aesCbcPad ? aes : des;
        const CK_ULONG B = mechanism == &aesCbcPad ? 16 : 8;
        // 2B + pending bytes, for every pending count from 0 to B−1.
        for (CK_ULONG pending = 0; pending < B; ++pending) {
            SCOPED_TRACE(testing::Message() << "block " << B << ", " << pending << " bytes pending");
            Bytes plain(2 * B + pending, 0x3C);
            const Bytes cipher = onePart(true, mechanism, key, plain);
            for (bool encrypt : {true, false}) {
                Bytes in = encrypt ? plain : cipher;
                ASSERT_EQ(init(encrypt, mechanism, key), CKR_OK);
                auto update = encrypt ? P11Session_encryptUpdate : P11Session_decryptUpdate;
                auto final = encrypt ? P11Session_encryptFinal : P11Session_decryptFinal;
                // in.size() is enough for the update: encryption emits only whole blocks of it,
                // and decryption holds back its last block.
                Bytes out(in.size());
                CK_ULONG length = out.size();
                ASSERT_EQ(update(session, in.data(), in.size(), out.data(), &length), CKR_OK);
                out.resize(length);
                CK_ULONG announced = 0;
                ASSERT_EQ(final(session, nullptr, &announced), CKR_OK);
                // For AES with nothing pending: the plaintext of 32 encrypts to 48, the update
                // emits 32 and the final call announces the full padding block of 16. Decryption
                // emits 32 of the 48 and then announces 0; with 5 pending it would announce 5.
                EXPECT_EQ(announced, (encrypt ? cipher.size() : plain.size()) - out.size());
                Bytes last(announced + 1, kCanary);
                // Passes exactly the announced length as the room, not the larger buffer.
                length = announced;
                ASSERT_EQ(final(session, last.data(), &length), CKR_OK);
                EXPECT_EQ(length, announced);
                EXPECT_EQ(last.back(), kCanary) << "written behind the announced length";
                out.insert(out.end(), last.begin(), last.begin() + length);
                EXPECT_EQ(out, encrypt ? cipher : plain);
            }
        }
    }
}

TEST_F(CipherEdges, OnePartDecryptionIntoATightBufferKeepsTheDataWhenItDoesNotFit)
{
    const Bytes fits(20, 3), full(32, 4);
    for (const Bytes& plain : {fits, full}) {
        const Bytes cipher = onePart(true, &aesCbcPad, aes, plain);
        ASSERT_EQ(P11Session_decryptInit(session, &aesCbcPad, aes), CKR_OK);
        // The buffer is one block shorter than the cipher text: 16 bytes for the 20-byte plaintext
        // (cipher text 32), 32 bytes for the 32-byte plaintext (cipher text 48).
        Bytes out(cipher.size() - 16);
        CK_ULONG length = out.size();
        auto* in = const_cast<CK_BYTE*>(cipher.data());
        if (plain.size() <= out.size()) {
            // 32 fits 32: only the unpadded length has to fit, not the cipher text.
            ASSERT_EQ(P11Session_decrypt(session, in, cipher.size(), out.data(), &length), CKR_OK);
        } else {
            ASSERT_EQ(P11Session_decrypt(session, in, cipher.size(), out.data(), &length), CKR_BUFFER_TOO_SMALL);
            // 20 bytes do not fit in 16: the call reports 20, keeps the operation and its input,
            // and the retry with the same input succeeds.
            EXPECT_EQ(length, plain.size());
            out.resize(length);
            ASSERT_EQ(P11Session_decrypt(session, in, cipher.size(), out.data(), &length), CKR_OK);
        }
        out.resize(length);
        EXPECT_EQ(out, plain);
    }
}

// Every way the last block of a padded decryption can be wrong gives the one code, and so does a padded
// cipher text that is not whole blocks at the final call.
TEST_F(CipherEdges, BadPaddingGivesOneCode)
{
    // 13 bytes give two DES blocks, with the last ending in three padding bytes of 0x03. Flipping
    // byte 7 by 0x01 makes the final byte 0x02, which disagrees with byte 6; flipping by 0x08 or
    // 0x09 gives 0x0b or 0x0a, more than a block.
    const Bytes plain(13, 0x61);
    Bytes good = onePart(true, &desCbcPad, des, plain);
    ASSERT_EQ(good.size(), 16u);
    // Damage that reaches the padding: the second-to-last block's bytes XOR into the last plaintext block.
    const std::pair<std::size_t, CK_BYTE> damages[] = {{7, 0x01}, {7, 0x08}, {7, 0x09}, {6, 0x01}, {5, 0x40}};
    for (const auto& [at, flip] : damages) {
        Bytes bad = good;
        bad[at] ^= flip;
        for (bool onePartCall : {true, false}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " ^ " << int(flip) << (onePartCall ? " one part" : " parts"));
            ASSERT_EQ(P11Session_decryptInit(session, &desCbcPad, des), CKR_OK);
            Bytes out(32);
            CK_ULONG length = out.size();
            if (onePartCall) {
                EXPECT_EQ(P11Session_decrypt(session, bad.data(), bad.size(), out.data(), &length),
                          CKR_ENCRYPTED_DATA_INVALID);
            } else {
                // The update holds back the last block, so the padding is judged, and refused,
                // only at the final call.
                EXPECT_EQ(P11Session_decryptUpdate(session, bad.data(), bad.size(), out.data(), &length), CKR_OK);
                length = out.size();
                EXPECT_EQ(P11Session_decryptFinal(session, out.data(), &length), CKR_ENCRYPTED_DATA_INVALID);
            }
            // A bad padding ends the operation on both paths.
            EXPECT_EQ(session->active.code, P11_OP_NONE);
        }
    }
    ASSERT_EQ(P11Session_decryptInit(session, &desCbcPad, des), CKR_OK);
    Bytes out(32);
    CK_ULONG length = out.size();
    // 12 of the 16 bytes leave a part block, which the final call refuses with the same code as
    // bad padding.
    EXPECT_EQ(P11Session_decryptUpdate(session, good.data(), 12, out.data(), &length), CKR_OK);
    length = out.size();
    EXPECT_EQ(P11Session_decryptFinal(session, out.data(), &length), CKR_ENCRYPTED_DATA_INVALID);
}

TEST_F(CipherEdges, UnpaddedMultiPartEndingInsideABlockIsRefusedAtTheFinalCall)
{
    Bytes in(16, 1), out(32);
    for (bool encrypt : {true, false}) {
        ASSERT_EQ(init(encrypt, &aesCbc, aes), CKR_OK);
        CK_ULONG length = out.size();
        auto update = encrypt ? P11Session_encryptUpdate : P11Session_decryptUpdate;
        auto final = encrypt ? P11Session_encryptFinal : P11Session_decryptFinal;
        // 15 bytes stay pending with none out. Only the final call refuses, with a code that
        // depends on the direction.
        EXPECT_EQ(update(session, in.data(), 15, out.data(), &length), CKR_OK);
        EXPECT_EQ(length, 0u);
        length = out.size();
        EXPECT_EQ(final(session, out.data(), &length), encrypt ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE);
    }
}

TEST_F(CipherEdges, InitRefusals)
{
    // A key that encryptInit refuses but decryptInit accepts, as the last line shows.
    P11Obj* noEncrypt = secretKey(CKK_AES, Bytes(16, 1), false, true);
    P11Obj* des3 = secretKey(CKK_DES3, Bytes(24, 0x31));
    CK_MECHANISM shortIv{CKM_AES_CBC, iv8.data(), 8};
    CK_MECHANISM aesMac{CKM_AES_MAC, nullptr, 0};
    CK_MECHANISM rc5{CKM_RC5_ECB, nullptr, 0};
    CK_MECHANISM ecbWithIv{CKM_AES_ECB, iv16.data(), 16};
    struct InitCase {
        CK_MECHANISM* mechanism;
        P11Obj* key;
        CK_RV rv;
    };
    // An 8-byte IV for AES CBC, an IV given to ECB, a MAC mechanism and RC5 are all refused, and
    // so is a DES3 key under an AES or a single-DES mechanism.
    const InitCase cases[] = {
        {&shortIv, aes, CKR_MECHANISM_PARAM_INVALID},
        {&ecbWithIv, aes, CKR_MECHANISM_PARAM_INVALID},
        {&aesMac, aes, CKR_MECHANISM_INVALID},
        {&rc5, aes, CKR_MECHANISM_INVALID},
        {&aesCbc, noEncrypt, CKR_KEY_FUNCTION_NOT_PERMITTED},
        {&aesCbc, des3, CKR_KEY_TYPE_INCONSISTENT},
        {&desCbc, des3, CKR_KEY_TYPE_INCONSISTENT},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mechanism 0x" << std::hex << c.mechanism->mechanism);
        EXPECT_EQ(P11Session_encryptInit(session, c.mechanism, c.key), c.rv);
        // A refused Init leaves no active operation.
        EXPECT_EQ(session->active.code, P11_OP_NONE);
    }
    // An Init refused after its data were installed (a DES3 value of the wrong length, set behind the create
    // flow's back) keeps no half-filled state with key material in the session.
    Bytes shortValue(20, 0x31);
    // Writing the value directly skips the length check that creating a key makes.
    ASSERT_EQ(P11Obj_setValue(des3, CKA_VALUE, shortValue.data(), shortValue.size()), CKR_OK);
    CK_MECHANISM des3Cbc{CKM_DES3_CBC, iv8.data(), 8};
    EXPECT_EQ(P11Session_encryptInit(session, &des3Cbc, des3), CKR_GENERAL_ERROR);
    // The refused Init freed what it had installed, so no operation data stay in the session.
    EXPECT_EQ(session->operationData, nullptr);
    // The refusals left nothing behind: a good init still works.
    EXPECT_EQ(P11Session_decryptInit(session, &aesCbc, noEncrypt), CKR_OK);
}

} // namespace
