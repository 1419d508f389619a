// The MAC mechanisms of session keys: HMAC against OpenSSL's, the SSL 3.0 MACs against their definition
// built from OpenSSL's hashes, and the CBC-MACs against OpenSSL's CBC encryption of the zero-padded data; each
// in one part and in random pieces, in full and _GENERAL lengths, verified and refused when damaged.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <functional>

#include "OpenSslProviders.h"
#include "SoftwareKeys.h"

namespace {

using testp11::Bytes;
using testp11::SeededRandom;

// Joins the parts in the order given; an empty list gives an empty result.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Fills a buffer of the largest digest size, then trims it to the length the digest wrote, for
// example 16 bytes for MD5.
Bytes digest(const char* name, const Bytes& data)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_get_digestbyname(name), nullptr), 1);
    out.resize(length);
    return out;
}

// Trimmed the same way as digest; HMAC's return value is not checked, so a failure shows up only
// as a mismatch in the caller.
Bytes hmac(const char* name, const Bytes& key, const Bytes& data)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    HMAC(EVP_get_digestbyname(name), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(),
         &length);
    out.resize(length);
    return out;
}

// SSL 3.0: hash(key, pad2, hash(key, pad1, data)), pads of 48 bytes for MD5 and 40 for SHA-1.
Bytes ssl3Mac(const char* name, const Bytes& key, const Bytes& data)
{
    // Any name other than "MD5" gets the 40-byte pad, which is the one "SHA1" needs.
    const std::size_t padLength = std::string(name) == "MD5" ? 48 : 40;
    const Bytes inner = digest(name, concat({key, Bytes(padLength, 0x36), data}));
    return digest(name, concat({key, Bytes(padLength, 0x5c), inner}));
}

// The last block of the CBC encryption under a zero IV of the data padded with zero bytes to whole blocks.
Bytes cbcMac(const char* cipherName, const Bytes& key, CK_ULONG rc2Bits, const Bytes& data, std::size_t block)
{
    testp11::loadOpenSslProviders();
    Bytes padded = data;
    // Rounds the length up to a whole number of blocks: 17 bytes with 8-byte blocks becomes (17 +
    // 7) / 8 * 8 = 24, and 0 stays 0.
    padded.resize((data.size() + block - 1) / block * block, 0);
    // Empty data gives a block of zero bytes without running the cipher.
    if (padded.empty())
        return Bytes(block, 0);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, cipherName, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const Bytes iv(block, 0);
    // The cipher is chosen without a key so that the key length, and for RC2 the effective bits,
    // are set before the second init supplies the key and IV.
    EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
    if (rc2Bits != 0)
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_RC2_KEY_BITS, static_cast<int>(rc2Bits), nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data());
    // With padding off, the single update writes exactly padded.size() bytes, so the final call is
    // not needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(padded.size());
    int length = 0;
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &length, padded.data(), static_cast<int>(padded.size())), 1);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    // The MAC is the last block: with 24 output bytes and 8-byte blocks, it is bytes 16 to 23.
    return Bytes(out.end() - static_cast<std::ptrdiff_t>(block), out.end());
}

struct MacCase {
    const char* name;
    // Zero for the SSL 3.0 MACs, which have only the _GENERAL form, so the test skips the
    // full-length checks for them.
    CK_MECHANISM_TYPE full;    // the mechanism of the full length (its default for the CBC-MACs)
    CK_MECHANISM_TYPE general; // the _GENERAL form
    CK_KEY_TYPE keyType;
    // When zero, the test draws a length of 1 + random.below(150).
    std::size_t keyLength;     // 0: random length
    std::size_t fullLength;    // the MAC length of `full`
    std::size_t maxLength;     // the longest _GENERAL length
    std::function<Bytes(const Bytes& key, const Bytes& data)> oracle;
};

Bytes byHmac(const char* name, const Bytes& key, const Bytes& data) { return hmac(name, key, data); }

const std::vector<MacCase>& cases()
{
    using namespace std::placeholders;
    // Built once on the first call, so the bound oracles are shared by every test that reads the
    // table.
    static const std::vector<MacCase> all = {
        {"HMAC-MD5", CKM_MD5_HMAC, CKM_MD5_HMAC_GENERAL, CKK_GENERIC_SECRET, 0, 16, 16, std::bind(byHmac, "MD5", _1, _2)},
        {"HMAC-SHA1", CKM_SHA_1_HMAC, CKM_SHA_1_HMAC_GENERAL, CKK_GENERIC_SECRET, 0, 20, 20,
         std::bind(byHmac, "SHA1", _1, _2)},
        {"HMAC-RIPEMD160", CKM_RIPEMD160_HMAC, CKM_RIPEMD160_HMAC_GENERAL, CKK_GENERIC_SECRET, 0, 20, 20,
         std::bind(byHmac, "RIPEMD160", _1, _2)},
        {"HMAC-SHA224", CKM_SHA224_HMAC, CKM_SHA224_HMAC_GENERAL, CKK_GENERIC_SECRET, 0, 28, 28,
         std::bind(byHmac, "SHA224", _1, _2)},
        {"HMAC-SHA256", CKM_SHA256_HMAC, CKM_SHA256_HMAC_GENERAL, CKK_GENERIC_SECRET, 0, 32, 32,
         std::bind(byHmac, "SHA256", _1, _2)},
        {"HMAC-SHA384", CKM_SHA384_HMAC, CKM_SHA384_HMAC_GENERAL, CKK_GENERIC_SECRET, 0, 48, 48,
         std::bind(byHmac, "SHA384", _1, _2)},
        {"HMAC-SHA512", CKM_SHA512_HMAC, CKM_SHA512_HMAC_GENERAL, CKK_GENERIC_SECRET, 0, 64, 64,
         std::bind(byHmac, "SHA512", _1, _2)},
        {"SSL3-MD5", 0, CKM_SSL3_MD5_MAC, CKK_GENERIC_SECRET, 0, 0, 16, std::bind(ssl3Mac, "MD5", _1, _2)},
        {"SSL3-SHA1", 0, CKM_SSL3_SHA1_MAC, CKK_GENERIC_SECRET, 0, 0, 20, std::bind(ssl3Mac, "SHA1", _1, _2)},
        {"DES-MAC", CKM_DES_MAC, CKM_DES_MAC_GENERAL, CKK_DES, 8, 4, 8,
         std::bind(cbcMac, "DES-CBC", _1, 0, _2, 8)},
        {"DES3-MAC two keys", CKM_DES3_MAC, CKM_DES3_MAC_GENERAL, CKK_DES2, 16, 4, 8,
         std::bind(cbcMac, "DES-EDE-CBC", _1, 0, _2, 8)},
        {"DES3-MAC three keys", CKM_DES3_MAC, CKM_DES3_MAC_GENERAL, CKK_DES3, 24, 4, 8,
         std::bind(cbcMac, "DES-EDE3-CBC", _1, 0, _2, 8)},
        {"AES-MAC 128", CKM_AES_MAC, CKM_AES_MAC_GENERAL, CKK_AES, 16, 8, 16,
         std::bind(cbcMac, "AES-128-CBC", _1, 0, _2, 16)},
        {"AES-MAC 256", CKM_AES_MAC, CKM_AES_MAC_GENERAL, CKK_AES, 32, 8, 16,
         std::bind(cbcMac, "AES-256-CBC", _1, 0, _2, 16)},
        {"RC2-MAC", CKM_RC2_MAC, CKM_RC2_MAC_GENERAL, CKK_RC2, 16, 4, 8,
         std::bind(cbcMac, "RC2-CBC", _1, 64, _2, 8)},
    };
    return all;
}

// The mechanism with its parameter.
struct MacMechanism {
    // The mechanism's parameter points at this object's own members, so the object must stay in
    // place while the mechanism is in use. RC2 forms take 64 effective bits, the other full-length
    // forms take no parameter, and every remaining type takes CK_MAC_GENERAL_PARAMS set to
    // macLength.
    MacMechanism(CK_MECHANISM_TYPE type, CK_ULONG macLength)
    {
        general = macLength;
        rc2 = 64;
        rc2General = {64, macLength};
        mechanism = {type, &general, sizeof general};
        if (type == CKM_RC2_MAC)
            mechanism = {type, &rc2, sizeof rc2};
        else if (type == CKM_RC2_MAC_GENERAL)
            mechanism = {type, &rc2General, sizeof rc2General};
        else if (type == CKM_DES_MAC || type == CKM_DES3_MAC || type == CKM_AES_MAC || type == CKM_SHA_1_HMAC ||
                 type == CKM_MD5_HMAC || type == CKM_RIPEMD160_HMAC || type == CKM_SHA224_HMAC ||
                 type == CKM_SHA256_HMAC || type == CKM_SHA384_HMAC || type == CKM_SHA512_HMAC)
            mechanism = {type, nullptr, 0};
    }
    CK_MAC_GENERAL_PARAMS general;
    CK_RC2_PARAMS rc2;
    CK_RC2_MAC_GENERAL_PARAMS rc2General;
    CK_MECHANISM mechanism;
};

using SoftwareMac = testp11::SoftwareKeyFixture;

TEST_F(SoftwareMac, AgreesWithItsOracleInFullAndGeneralLengthsInOnePartAndPieces)
{
    SeededRandom random;
    for (const MacCase& c : cases()) {
        SCOPED_TRACE(c.name);
        Bytes keyValue = random.bytes(c.keyLength ? c.keyLength : 1 + random.below(150));
        // DES keys get odd parity in each byte: the low bit is set when the upper seven bits hold
        // an even count of ones, so 0x06 becomes 0x07 and 0x02 stays 0x02.
        if (c.keyType == CKK_DES || c.keyType == CKK_DES2 || c.keyType == CKK_DES3)
            for (CK_BYTE& b : keyValue)
                b = static_cast<CK_BYTE>((b & 0xfe) | (__builtin_popcount(b & 0xfe) % 2 == 0));
        P11Obj* key = macKey(c.keyType, keyValue);
        ASSERT_NE(key, nullptr);
        // Covers empty data, a single byte, exactly one AES block, and a random length.
        for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{16}, random.below(300)}) {
            const Bytes data = random.bytes(length);
            const Bytes expected = c.oracle(keyValue, data);
            if (c.full != 0) {
                MacMechanism full(c.full, 0);
                const Bytes mac = sign(&full.mechanism, key, data);
                // The full-length MAC is a prefix of the oracle's output, for example the first 8
                // of AES's 16 bytes.
                EXPECT_EQ(mac, Bytes(expected.begin(), expected.begin() + c.fullLength)) << length << " bytes";
                EXPECT_EQ(signInParts(&full.mechanism, key, data, random, 40), mac);
                EXPECT_EQ(verify(&full.mechanism, key, data, mac), CKR_OK);
            }
            // Adding 1 keeps the length above zero, a length the refusal test expects to be
            // rejected.
            const CK_ULONG macLength = 1 + random.below(c.maxLength - 1);
            MacMechanism general(c.general, macLength);
            const Bytes mac = sign(&general.mechanism, key, data);
            EXPECT_EQ(mac, Bytes(expected.begin(), expected.begin() + macLength));
            EXPECT_EQ(signInParts(&general.mechanism, key, data, random, 40), mac);
            EXPECT_EQ(verify(&general.mechanism, key, data, mac), CKR_OK);
            Bytes damaged = mac;
            // Flipping the top bit of the last byte must make the check fail, while one extra byte
            // must fail on length alone.
            damaged.back() ^= 0x80;
            EXPECT_EQ(verify(&general.mechanism, key, data, damaged), CKR_SIGNATURE_INVALID);
            EXPECT_EQ(verify(&general.mechanism, key, data, concat({mac, Bytes{0}})), CKR_SIGNATURE_LEN_RANGE);
        }
    }
}

TEST_F(SoftwareMac, RefusesLengthsOutsideTheMacAndKeysOfOtherKinds)
{
    P11Obj* generic = macKey(CKK_GENERIC_SECRET, Bytes(20, 7));
    P11Obj* aes = macKey(CKK_AES, Bytes(16, 7));
    struct Refusal {
        CK_MECHANISM_TYPE type;
        CK_ULONG macLength;
        P11Obj* key;
        CK_RV rv;
    };
    const Refusal refusals[] = {
        {CKM_SHA_1_HMAC_GENERAL, 0, generic, CKR_MECHANISM_PARAM_INVALID},
        {CKM_SHA_1_HMAC_GENERAL, 21, generic, CKR_MECHANISM_PARAM_INVALID},
        {CKM_SSL3_MD5_MAC, 17, generic, CKR_MECHANISM_PARAM_INVALID},
        {CKM_AES_MAC_GENERAL, 0, aes, CKR_MECHANISM_PARAM_INVALID},
        {CKM_AES_MAC_GENERAL, 17, aes, CKR_MECHANISM_PARAM_INVALID},
        {CKM_SHA256_HMAC, 0, aes, CKR_KEY_TYPE_INCONSISTENT},
        {CKM_AES_MAC, 0, generic, CKR_KEY_TYPE_INCONSISTENT},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(testing::Message() << "mechanism 0x" << std::hex << r.type << std::dec << " length " << r.macLength);
        MacMechanism mechanism(r.type, r.macLength);
        EXPECT_EQ(P11Session_signInit(session, r.key, &mechanism.mechanism), r.rv);
        // A refused init must leave no operation active on the session.
        EXPECT_EQ(session->active.code, P11_OP_NONE);
    }
    // A MAC cannot encrypt.
    CK_MECHANISM aesMac{CKM_AES_MAC, nullptr, 0};
    // The same mechanism that signs must be refused when used to start encryption.
    EXPECT_EQ(P11Session_encryptInit(session, &aesMac, aes), CKR_MECHANISM_INVALID);
}

} // namespace
