// Raw RSA on a key object against OpenSSL's raw operations, the 9796-1 signature against the crypto
// library's own and back through verification and recovery, the DIN check on a block built by hand, and
// the DES key functions.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rand.h>

#include "OpenSslRsa.h"
#include "TokenFixture.h"
#include "crypto/rsa/rsamech.h"
#include "pkcs11/framework/P11RsaRaw.h"

namespace {

using testp11::Bytes;
using testp11::OpenSslRsa;

// One 1024-bit OpenSSL key, made on first use as a function-local static and shared by every test
// here, so each fixture's key object holds the same numbers.
const OpenSslRsa& key1024()
{
    static const OpenSslRsa key(1024);
    return key;
}

// Returns one RSA component, looked up by its OpenSSL parameter name, as unsigned big-endian bytes
// of minimal length (BN_num_bytes), so a value may be shorter than the modulus.
Bytes part(const OpenSslRsa& key, const char* name)
{
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key.get(), name, &bn);
    Bytes bytes(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, bytes.data());
    BN_free(bn);
    return bytes;
}

class RsaRaw : public testp11::TokenFixture {
protected:
    void SetUp() override
    {
        TokenFixture::SetUp();
        session = open();
        ASSERT_EQ(P11Obj_SW_construct(&key), CKR_OK);
        // All eight components go into the software object; a failing setValue stops SetUp, so no
        // test runs on a partial key.
        const std::pair<CK_ATTRIBUTE_TYPE, const char*> parts[] = {
            {CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},           {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
            {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},  {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
            {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},     {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
            {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2}, {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};
        for (const auto& p : parts) {
            const Bytes value = part(key1024(), p.second);
            ASSERT_EQ(P11Obj_setValue(key, p.first, value.data(), value.size()), CKR_OK);
        }
    }
    void TearDown() override
    {
        // The key object is destroyed before the token fixture is torn down.
        P11Obj_SW_destruct(&key);
        TokenFixture::TearDown();
    }
    Bytes modulus() const { return part(key1024(), OSSL_PKEY_PARAM_RSA_N); }

    P11Session* session = nullptr;
    P11Obj* key = nullptr;
};

TEST_F(RsaRaw, PrivateAndPublicOperationsMatchOpenSsl)
{
    for (int round = 0; round < 4; ++round) {
        Bytes input(128);
        RAND_bytes(input.data(), 128);
        // With the top two bits cleared the value is below 2^1022, and a 1024-bit modulus is at
        // least 2^1023, so every round's input is a valid operand.
        input[0] &= 0x3F; // below the modulus
        CK_BYTE out[128];
        CK_ULONG length = sizeof out;
        // RSA_decrypt is checked against OpenSSL's private operation and RSA_encrypt against its
        // public one, on the same input.
        ASSERT_EQ(RSA_decrypt(session, key, input.data(), input.size(), out, &length), CKR_OK);
        EXPECT_EQ(length, 128u);
        EXPECT_EQ(Bytes(out, out + 128), key1024().rawPrivate(input));
        // length still holds the 128 written by the decryption.
        ASSERT_EQ(RSA_encrypt(session, key, input.data(), input.size(), out, &length), CKR_OK);
        EXPECT_EQ(Bytes(out, out + 128), key1024().rawPublic(input));
    }
    // A short input is a small number; the result is still padded to the width asked for.
    const CK_BYTE two = 2;
    CK_BYTE out[130];
    CK_ULONG width = sizeof out;
    // A 1-byte input asked for 130 bytes from a 128-byte key: the result is left-padded with zeros
    // to the requested width, so at least the first two bytes are zero.
    ASSERT_EQ(RSA_encrypt(session, key, &two, 1, out, &width), CKR_OK);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);

    // Inputs not below the modulus are refused by both.
    Bytes n = modulus();
    CK_ULONG length = 128;
    EXPECT_EQ(RSA_encrypt(session, key, n.data(), n.size(), out, &length), CKR_DATA_INVALID);
    EXPECT_EQ(RSA_decrypt(session, key, n.data(), n.size(), out, &length), CKR_DATA_INVALID);
    // An RSA modulus is odd, so its last byte is at least 1 and this subtraction gives n - 1
    // without a borrow; n - 1 is below n and is accepted.
    n.back() -= 1;
    EXPECT_EQ(RSA_encrypt(session, key, n.data(), n.size(), out, &length), CKR_OK);
    // A result that does not fit the width.
    length = 64;
    // n - 1 decrypted into a 64-byte width; the expected answer is CKR_GENERAL_ERROR, not
    // CKR_BUFFER_TOO_SMALL.
    EXPECT_EQ(RSA_decrypt(session, key, n.data(), n.size(), out, &length), CKR_GENERAL_ERROR);
}

TEST_F(RsaRaw, PrivateOperationNeedsItsComponents)
{
    P11Obj* partial = nullptr;
    ASSERT_EQ(P11Obj_SW_construct(&partial), CKR_OK);
    const Bytes n = modulus();
    const Bytes d = part(key1024(), OSSL_PKEY_PARAM_RSA_D);
    P11Obj_setValue(partial, CKA_MODULUS, n.data(), n.size());
    P11Obj_setValue(partial, CKA_PRIVATE_EXPONENT, d.data(), d.size());
    CK_BYTE in[1] = {5}, out[128];
    CK_ULONG length = sizeof out;
    // With only the modulus and private exponent set, both the private and the public operation
    // answer CKR_TEMPLATE_INCOMPLETE.
    EXPECT_EQ(RSA_decrypt(session, partial, in, 1, out, &length), CKR_TEMPLATE_INCOMPLETE);
    EXPECT_EQ(RSA_encrypt(session, partial, in, 1, out, &length), CKR_TEMPLATE_INCOMPLETE);
    P11Obj_SW_destruct(&partial);
}

TEST_F(RsaRaw, Iso9796SignatureRoundTrips)
{
    const Bytes message = {'K', 'e', 'l', 'v', 'o', 0x00, 0xFF, 0x10};
    CK_BYTE signature[128];
    CK_ULONG unused = 0;
    // The 9796 signer writes a full 128-byte signature and leaves the length argument at 0.
    ASSERT_EQ(RSA_sign9796(session, key, message.data(), message.size(), signature, &unused), CKR_OK);
    EXPECT_EQ(unused, 0u);
    EXPECT_EQ(RSA_verify9796(session, key, message.data(), message.size(), signature, 128), CKR_OK);
    Bytes other = message;
    other[0] ^= 1;
    EXPECT_EQ(RSA_verify9796(session, key, other.data(), other.size(), signature, 128), CKR_SIGNATURE_INVALID);

    CK_ULONG length = 0;
    // A null output buffer is a size query that reports the recovered message's length.
    ASSERT_EQ(RSA_verifyRecover9796(session, key, signature, 128, nullptr, &length), CKR_OK);
    EXPECT_EQ(length, message.size());
    CK_BYTE recovered[64];
    length = 3;
    // A buffer that is too small is refused and the needed length is still reported.
    EXPECT_EQ(RSA_verifyRecover9796(session, key, signature, 128, recovered, &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, message.size());
    length = sizeof recovered;
    ASSERT_EQ(RSA_verifyRecover9796(session, key, signature, 128, recovered, &length), CKR_OK);
    EXPECT_EQ(Bytes(recovered, recovered + length), message);

    // Too long: 16 z must not pass k + 1 = 1024 bits, so 64 bytes fit and 65 do not.
    Bytes longest(64, 0x42);
    EXPECT_EQ(RSA_sign9796(session, key, longest.data(), 64, signature, &unused), CKR_OK);
    longest.push_back(0x42);
    EXPECT_EQ(RSA_sign9796(session, key, longest.data(), 65, signature, &unused), CKR_DATA_LEN_RANGE);
    // The DIN signing call is expected to answer CKR_MECHANISM_INVALID for this key.
    EXPECT_EQ(RSA_sign9796_din(session, key, longest.data(), 1, signature, &unused), CKR_MECHANISM_INVALID);
}

// The map_xalloc buffer comes back through map_xfree.
TEST(RsaRedundancy, LengthBoundary)
{
    dig* out = map_xalloc(40);
    const CK_BYTE message[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes give 16 z = 128 bits; the limit passes with k = 127 (answer 0) and fails with k
    // = 126 (answer 1), so the boundary lies exactly between them.
    EXPECT_EQ(put_redun(message, 8, out, 127), 0); // 16 z = k + 1
    EXPECT_EQ(put_redun(message, 8, out, 126), 1); // 16 z = k + 2
    map_xfree(out);
}

TEST_F(RsaRaw, DinCheckOfAHandBuiltBlock)
{
    // v: 127 bytes below 2^1022 ... with the hash before the final 0xBC, then signed raw by OpenSSL.
    Bytes hash(20);
    RAND_bytes(hash.data(), 20);
    Bytes v(128, 0xBB);
    v[0] = 0x6A;
    // The 20 hash bytes occupy v[107..126], just before the final byte that is set next.
    std::copy(hash.begin(), hash.end(), v.end() - 21);
    v.back() = 0xBC;
    // s = v^d mod n, taken from OpenSSL's raw private operation.
    Bytes s = key1024().rawPrivate(v);
    // The smaller of s and n - s.
    BIGNUM* bs = BN_bin2bn(s.data(), 128, nullptr);
    const Bytes n = modulus();
    BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM* other = BN_new();
    BN_sub(other, bn, bs);
    // Keeps min(s, n - s); both are below n, so the kept value is below n/2, and the verifier must
    // accept this reduced form.
    if (BN_cmp(other, bs) < 0)
        BN_copy(bs, other);
    // BN_bn2binpad restores the fixed 128-byte width, with leading zeros when the smaller value is
    // shorter.
    BN_bn2binpad(bs, s.data(), 128);
    BN_free(bs);
    BN_free(bn);
    BN_free(other);

    EXPECT_EQ(RSA_verify9796_din(session, key, hash.data(), 20, s.data(), 128), CKR_OK);
    Bytes wrong = hash;
    wrong[19] ^= 1;
    EXPECT_EQ(RSA_verify9796_din(session, key, wrong.data(), 20, s.data(), 128), CKR_SIGNATURE_INVALID);
    const Bytes garbage(128, 0x01);
    // A block of 0x01 bytes does not open to a valid block and is refused.
    EXPECT_EQ(RSA_verify9796_din(session, key, hash.data(), 20, garbage.data(), 128), CKR_SIGNATURE_INVALID);
}

TEST(DesKey, ParityAndWeakKeys)
{
    struct Case {
        Bytes key;
        Bytes forced;
        int usable;
    };
    const Case cases[] = {
        {Bytes(8, 0x00), Bytes(8, 0x01), 0},
        {Bytes(8, 0xFF), Bytes(8, 0xFE), 0},
        {{0x1E, 0x1E, 0x1E, 0x1E, 0x0F, 0x0F, 0x0F, 0x0F}, {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E}, 0},
        {{0xE1, 0xE1, 0xE1, 0xE1, 0xF0, 0xF0, 0xF0, 0xF0}, {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1}, 0},
        {{0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, 1}, // semi-weak
        {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1}, 1},
    };
    for (const Case& c : cases) {
        Bytes key = c.key;
        // forceAndCheckDesKey rewrites the key in place and returns whether it is usable; the
        // forced column is what each byte becomes.
        EXPECT_EQ(forceAndCheckDesKey(key.data()), c.usable);
        EXPECT_EQ(key, c.forced);
        // Every forced byte has odd parity: 0x12 has two set bits and becomes 0x13 with three,
        // while 0x34 already has three and stays as it is.
        for (CK_BYTE b : key)
            EXPECT_EQ(CalculateParity(b), 1);
    }
    // CalculateParity returns 1 for an odd count of set bits: 0x07 has three, while 0x00 and 0xFF
    // have an even count.
    EXPECT_EQ(CalculateParity(0x00), 0);
    EXPECT_EQ(CalculateParity(0x07), 1);
    EXPECT_EQ(CalculateParity(0xFF), 0);
}

} // namespace
