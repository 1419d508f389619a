// Digests through a session: FIPS 180-4 and RFC 1321 vectors, size queries between the parts, and OpenSSL as
// a second oracle for input of every length up to a few blocks.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "TokenFixture.h"

namespace {

using testp11::TokenFixture;

// Builds lowercase hex, two characters per byte with the high nibble first. For example, byte 0x3c
// gives '3' from 0x3c >> 4 and 'c' from 0x3c & 15 = 12. A zero length gives an empty string, and
// the lowercase output is what lets it be compared directly with the expected digests.
std::string hex(const CK_BYTE* bytes, CK_ULONG length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (CK_ULONG i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// One known-answer case. The expected digest is lowercase hex, so its string length is twice the
// digest's byte length.
struct Vector {
    CK_MECHANISM_TYPE mechanism;
    const char* message;
    const char* digest;
};

// FIPS 180-4 examples ("abc" and the two-block message) and RFC 1321.
const Vector kVectors[] = {
    {CKM_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {CKM_SHA_1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {CKM_SHA_1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {CKM_SHA224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {CKM_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {CKM_SHA256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {CKM_SHA384, "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {CKM_SHA512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {CKM_RIPEMD160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
};

class SessionDigest : public TokenFixture {
protected:
    // Every test runs its digest operations on this one session, opened after the token fixture is
    // ready.
    void SetUp() override
    {
        TokenFixture::SetUp();
        session = open();
    }
    P11Session* session = nullptr;
};

TEST_F(SessionDigest, OnePartWithALengthQueryFirst)
{
    // Each vector gets one Init, then three single-part digest calls against that same operation:
    // a size query, a short buffer, and the real digest.
    for (const Vector& v : kVectors) {
        CK_MECHANISM mechanism{v.mechanism, nullptr, 0};
        ASSERT_EQ(P11Session_digestInit(session, &mechanism), CKR_OK) << v.digest;
        // The session API takes non-const CK_BYTE pointers, so the literal's constness is cast
        // away.
        auto* data = reinterpret_cast<CK_BYTE*>(const_cast<char*>(v.message));
        const CK_ULONG length = std::strlen(v.message);
        CK_ULONG size = 0;
        // A null output buffer only asks for the size; the calls that follow on the same operation
        // show that the query leaves it active.
        ASSERT_EQ(P11Session_digest(session, data, length, nullptr, &size), CKR_OK);
        // Bytes times two must equal the hex length; SHA-256, for example, gives 32 bytes against
        // 64 hex characters.
        EXPECT_EQ(size * 2, std::strlen(v.digest));
        // Sixty-four bytes hold the largest digest among the vectors, SHA-512's.
        CK_BYTE out[64];
        // One byte short must give CKR_BUFFER_TOO_SMALL, write the needed size back, and still
        // leave the operation usable for the call after it.
        CK_ULONG shortSize = size - 1;
        EXPECT_EQ(P11Session_digest(session, data, length, out, &shortSize), CKR_BUFFER_TOO_SMALL);
        EXPECT_EQ(shortSize, size);
        ASSERT_EQ(P11Session_digest(session, data, length, out, &size), CKR_OK);
        EXPECT_EQ(hex(out, size), v.digest);
        // A completed single-part digest ends the operation, so the next vector's Init finds none
        // active.
        EXPECT_EQ(session->active.code, P11_OP_NONE);
    }
}

TEST_F(SessionDigest, PartsWithSizeQueriesBetweenThem)
{
    for (const Vector& v : kVectors) {
        CK_MECHANISM mechanism{v.mechanism, nullptr, 0};
        ASSERT_EQ(P11Session_digestInit(session, &mechanism), CKR_OK);
        CK_ULONG size = 0;
        // The message is fed one byte at a time, with a size-only Final after each byte; if a
        // query finished or disturbed the hash, the hex comparison after the loop would fail.
        for (const char* p = v.message; *p; ++p) {
            ASSERT_EQ(P11Session_digestUpdate(session, reinterpret_cast<CK_BYTE*>(const_cast<char*>(p)), 1), CKR_OK);
            ASSERT_EQ(P11Session_digestFinal(session, nullptr, &size), CKR_OK) << "a size query keeps the hash";
        }
        CK_BYTE out[64];
        // size still holds the length the last query returned, and it is passed as the buffer's
        // capacity.
        ASSERT_EQ(P11Session_digestFinal(session, out, &size), CKR_OK);
        EXPECT_EQ(hex(out, size), v.digest);
    }
}

TEST_F(SessionDigest, AgreesWithOpenSslAcrossBlockBoundaries)
{
    std::string message;
    // Lengths run from 0 to 299 bytes, which crosses SHA-512's 128-byte block boundary twice.
    for (int n = 0; n < 300; ++n) {
        CK_MECHANISM mechanism{CKM_SHA512, nullptr, 0};
        ASSERT_EQ(P11Session_digestInit(session, &mechanism), CKR_OK);
        auto* data = reinterpret_cast<CK_BYTE*>(message.data());
        // Splitting at half moves the seam between the two updates through every offset; at n = 0
        // both updates are empty, and at n = 1 the first one is.
        const CK_ULONG half = message.size() / 2;
        ASSERT_EQ(P11Session_digestUpdate(session, data, half), CKR_OK);
        ASSERT_EQ(P11Session_digestUpdate(session, data + half, message.size() - half), CKR_OK);
        CK_BYTE ours[64];
        CK_ULONG size = sizeof ours;
        ASSERT_EQ(P11Session_digestFinal(session, ours, &size), CKR_OK);
        unsigned char theirs[64];
        unsigned int theirSize = 0;
        // OpenSSL's one-shot digest of the same bytes is the reference.
        EVP_Digest(message.data(), message.size(), theirs, &theirSize, EVP_sha512(), nullptr);
        ASSERT_EQ(hex(ours, size), hex(theirs, theirSize)) << "length " << n;
        // Each round adds one letter, cycling a to z, so the next message is one byte longer.
        message += static_cast<char>('a' + n % 26);
    }
}

TEST_F(SessionDigest, MechanismsKeysAndFailures)
{
    // A parameter on a mechanism that takes none is refused at Init, and no operation is left
    // behind.
    CK_BYTE parameter = 0;
    CK_MECHANISM withParameter{CKM_SHA256, &parameter, 1};
    EXPECT_EQ(P11Session_digestInit(session, &withParameter), CKR_MECHANISM_PARAM_INVALID);
    EXPECT_EQ(session->active.code, P11_OP_NONE);
    // A signature mechanism is not a digest mechanism, so Init answers CKR_MECHANISM_INVALID.
    CK_MECHANISM unknown{CKM_SHA256_RSA_PKCS, nullptr, 0};
    EXPECT_EQ(P11Session_digestInit(session, &unknown), CKR_MECHANISM_INVALID);
    CK_ULONG size = 0;
    // No Init has succeeded, so even a size query answers CKR_OPERATION_NOT_INITIALIZED.
    EXPECT_EQ(P11Session_digestFinal(session, nullptr, &size), CKR_OPERATION_NOT_INITIALIZED);

    // A key's value digests like the same bytes given as data.
    CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
    ASSERT_EQ(P11Session_digestInit(session, &sha1), CKR_OK);
    P11Obj* key = nullptr;
    ASSERT_EQ(P11Obj_SW_construct(&key), CKR_OK);
    // The key's CKA_VALUE holds "abc", so after digestKey the SHA-1 result must match the "abc"
    // SHA-1 vector above.
    ASSERT_EQ(P11Obj_setValue(key, CKA_VALUE, "abc", 3), CKR_OK);
    ASSERT_EQ(P11Session_digestKey(session, key), CKR_OK);
    CK_BYTE out[20];
    size = sizeof out;
    ASSERT_EQ(P11Session_digestFinal(session, out, &size), CKR_OK);
    EXPECT_EQ(hex(out, size), "a9993e364706816aba3e25717850c26c9cd0d89d");

    ASSERT_EQ(P11Session_digestInit(session, &sha1), CKR_OK);
    P11Obj* valueless = nullptr;
    ASSERT_EQ(P11Obj_SW_construct(&valueless), CKR_OK);
    // An object built without a CKA_VALUE cannot be digested.
    EXPECT_EQ(P11Session_digestKey(session, valueless), CKR_KEY_INDIGESTIBLE);
    EXPECT_EQ(session->active.code, P11_OP_DIGEST) << "a failed digest key keeps the digest";
    P11Obj_destruct(&key);
    P11Obj_destruct(&valueless);
}

} // namespace
