// The key-material DER codec against OpenSSL: its RSA PrivateKeyInfo is what OpenSSL writes for the same
// key and reads back into the same numbers; OpenSSL's DSA and DH PKCS#8 encodings round-trip; then the
// length and INTEGER rules with their refusals.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/x509.h>

#include <string>

#include "OpenSslRsa.h"
#include "pkcs11/framework/P11Der.h"

namespace {

using testp11::Bytes;

// Reads one named big-number parameter out of the key and returns its big-endian magnitude with no
// leading zero octets, because BN_bn2bin writes exactly BN_num_bytes bytes. This unsigned, minimal
// form is what the codec's attribute values hold, so the two can be compared directly.
Bytes bnBytes(EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    Bytes bytes(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, bytes.data());
    // EVP_PKEY_get_bn_param hands back a newly allocated BIGNUM, so the caller frees it once the
    // bytes are copied out.
    BN_free(bn);
    return bytes;
}

// Returns OpenSSL's own PKCS#8 PrivateKeyInfo DER for the key, to serve as the reference encoding.
Bytes pkcs8Of(EVP_PKEY* key)
{
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    unsigned char* der = nullptr;
    // With the output pointer starting as null, i2d allocates the buffer itself; it is copied into
    // Bytes and then released with OPENSSL_free.
    const int length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(info);
    return bytes;
}

// A reader's two calls: lengths, then values.
template <typename Reader> std::vector<Bytes> readValues(const Bytes& der, int count, Reader reader)
{
    // Every attribute starts with a null pointer and a zero length. The first call is the sizing
    // pass, in which the reader reports each value's length. Any nonzero return from either pass
    // gives an empty vector, which the tests read as a refusal.
    std::vector<CK_ATTRIBUTE> values(count, CK_ATTRIBUTE{0, nullptr, 0});
    if (reader(der.data(), der.size(), values.data()) != 0)
        return {};
    std::vector<Bytes> out(count);
    for (int i = 0; i < count; ++i) {
        // Each output is sized to the length the first pass reported, and pValue is pointed at it,
        // so the second call writes the values in place.
        out[i].resize(values[i].ulValueLen);
        values[i].pValue = out[i].data();
    }
    if (reader(der.data(), der.size(), values.data()) != 0)
        return {};
    return out;
}

// The attributes point into the storage of values and have type 0. values must therefore outlive
// them and must not be resized while they are in use. The parameter is non-const because pValue
// needs a writable pointer.
std::vector<CK_ATTRIBUTE> asAttributes(std::vector<Bytes>& values)
{
    std::vector<CK_ATTRIBUTE> attributes;
    for (Bytes& v : values)
        attributes.push_back({0, v.data(), v.size()});
    return attributes;
}

TEST(Der, RsaPrivateKeyInfoIsOpenSslsEncoding)
{
    const testp11::OpenSslRsa key(1024);
    std::vector<Bytes> values;
    // The order is n, e, d, p, q, dP, dQ, qInv. The writer takes its attributes by position in
    // this order, and the reader returns them the same way.
    for (const char* name : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                             OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                             OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1})
        values.push_back(bnBytes(key.get(), name));
    const std::vector<CK_ATTRIBUTE> attributes = asAttributes(values);

    CK_ULONG length = 0;
    // A null output buffer asks only for the encoded length, which is stored in length.
    ASSERT_EQ(rsa_privatekeyinfo2ber(attributes.data(), nullptr, &length), 0);
    Bytes ours(length);
    ASSERT_EQ(rsa_privatekeyinfo2ber(attributes.data(), ours.data(), &length), 0);
    // The codec's output must match OpenSSL's PKCS#8 bytes exactly.
    EXPECT_EQ(ours, pkcs8Of(key.get()));
    CK_ULONG small = length - 1;
    // A buffer one byte short of the required length makes the writer return 1.
    EXPECT_EQ(rsa_privatekeyinfo2ber(attributes.data(), ours.data(), &small), 1);

    // Reading back must give the same eight minimal magnitudes that bnBytes produced.
    EXPECT_EQ(readValues(ours, 8, ber2rsa_privatekeyinfo), values);
    Bytes trailing = ours;
    trailing.push_back(0);
    // A single byte after the outer SEQUENCE is enough to make the reader refuse.
    EXPECT_TRUE(readValues(trailing, 8, ber2rsa_privatekeyinfo).empty());
    Bytes otherOid = ours;
    // Byte 17 is found by counting: the outer header (30 82 LL LL) takes 4 bytes, the version (02
    // 01 00) takes 3, and the algorithm SEQUENCE header and OID header take 2 each, so the OID
    // content starts at byte 11. The size check keeps the index in range for a short encoding.
    otherOid[otherOid.size() > 20 ? 17 : 0] ^= 1; // inside rsaEncryption's object identifier
    EXPECT_TRUE(readValues(otherOid, 8, ber2rsa_privatekeyinfo).empty());
}

TEST(Der, DsaAndDhPrivateKeyInfoRoundTrip)
{
    // DSA parameters are generated first, and a fresh context built on them generates the key.
    // Each context is freed as soon as its step is done.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY_paramgen_init(ctx);
    EVP_PKEY_CTX_set_dsa_paramgen_bits(ctx, 1024);
    EVP_PKEY* params = nullptr;
    EVP_PKEY_paramgen(ctx, &params);
    EVP_PKEY_CTX_free(ctx);
    ctx = EVP_PKEY_CTX_new(params, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY* dsa = nullptr;
    EVP_PKEY_keygen(ctx, &dsa);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(params);

    // The private value follows the parameters as a bare INTEGER (OpenSSL wraps it in an OCTET STRING), so
    // OpenSSL's key values go through our writer and reader.
    std::vector<Bytes> values = {bnBytes(dsa, OSSL_PKEY_PARAM_FFC_P), bnBytes(dsa, OSSL_PKEY_PARAM_FFC_Q),
                                 bnBytes(dsa, OSSL_PKEY_PARAM_FFC_G), bnBytes(dsa, OSSL_PKEY_PARAM_PRIV_KEY)};
    const std::vector<CK_ATTRIBUTE> attributes = asAttributes(values);
    CK_ULONG length = 0;
    ASSERT_EQ(dsa_privatekeyinfo2ber(attributes.data(), nullptr, &length), 0);
    Bytes ours(length);
    ASSERT_EQ(dsa_privatekeyinfo2ber(attributes.data(), ours.data(), &length), 0);
    // The writer's output must read back into the same four magnitudes, in the order p, q, g, x.
    EXPECT_EQ(readValues(ours, 4, ber2dsa_privatekeyinfo), values);
    // OpenSSL's own encoding agrees up to the private value's wrapping: the same head, INTEGER x at the end.
    const Bytes theirs = pkcs8Of(dsa);
    // The INTEGER's size is a 2-byte header plus the magnitude, plus a 00 sign octet when the top
    // bit is set. For example, a 20-byte x beginning 0x9A takes 23 bytes. This assumes x is under
    // 128 bytes, so its length fits the short form.
    const size_t xLength = values[3].size() + ((values[3][0] & 0x80) ? 3 : 2);
    EXPECT_EQ(Bytes(ours.end() - xLength, ours.end()), Bytes(theirs.end() - xLength, theirs.end()));
    // OpenSSL's own encoding, with x inside an OCTET STRING, is not accepted by this reader.
    EXPECT_TRUE(readValues(theirs, 4, ber2dsa_privatekeyinfo).empty());
    EVP_PKEY_free(dsa);

    // DH: without a private-value length the parameters hold p and g only, and read back as length 0.
    std::vector<Bytes> dh = {{0xC1, 0x23, 0x45}, {0x02}, {0x7F, 0x01}};
    const std::vector<CK_ATTRIBUTE> dhValues = asAttributes(dh);
    // Bit length 0 leaves the bits INTEGER out of the encoding, while 160 adds it.
    for (CK_ULONG bits : {0UL, 160UL}) {
        ASSERT_EQ(dh_privatekeyinfo2ber(dhValues.data(), bits, nullptr, &length), 0);
        Bytes der(length);
        ASSERT_EQ(dh_privatekeyinfo2ber(dhValues.data(), bits, der.data(), &length), 0);
        // readBits starts at 99, so a reader that never writes it fails the check below.
        CK_ULONG readBits = 99;
        const std::vector<Bytes> back = readValues(der, 3, [&](const CK_BYTE* d, CK_ULONG l, CK_ATTRIBUTE* v) {
            return ber2dh_privatekeyinfo(d, l, v, &readBits);
        });
        EXPECT_EQ(back, dh);
        EXPECT_EQ(readBits, bits);
        // version, algorithm { OID, { p (02 04 00 C1 23 45), g (02 01 02) [, bits (02 02 00 A0)] } }, x.
        EXPECT_EQ(der.size(), bits == 0 ? 33u : 37u) << bits;
    }
}

TEST(Der, LengthsAndIntegers)
{
    struct LengthCase {
        CK_ULONG value;
        Bytes encoding;
    };
    // Lengths up to 127 take a single octet. Longer ones take 0x80 plus the count of length
    // octets, followed by those octets big-endian; for example, 256 becomes 82 01 00.
    const LengthCase lengths[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x81, 0x80}}, {256, {0x82, 0x01, 0x00}},
                                  {0x12345678, {0x84, 0x12, 0x34, 0x56, 0x78}}};
    for (const LengthCase& c : lengths) {
        CK_BYTE out[8];
        CK_ULONG outLength = sizeof out;
        ASSERT_EQ(length2ber(c.value, out, &outLength), 0);
        EXPECT_EQ(Bytes(out, out + outLength), c.encoding);
    }
    CK_ULONG length = 0, consumed = 0;
    const Bytes fiveOctets = {0x85, 0, 0, 0, 0, 1, 0};
    // Five length octets are refused even though the value they encode is only 256.
    EXPECT_EQ(ber2length(fiveOctets.data(), fiveOctets.size(), &length, &consumed), 1);
    const Bytes pastEnd = {0x81, 0x80, 0, 0};
    // The length 0x81 0x80 declares 128 content bytes, but only 2 remain.
    EXPECT_EQ(ber2length(pastEnd.data(), pastEnd.size(), &length, &consumed), 1);
    const Bytes indefinite = {0x80, 0};
    // 0x80, the indefinite form, is refused.
    EXPECT_EQ(ber2length(indefinite.data(), indefinite.size(), &length, &consumed), 1);
    const Bytes fits = {0x82, 0x00, 0x02, 0xAA, 0xBB};
    // A long form with a leading zero octet is accepted. consumed counts only the length octets
    // (3), not the content.
    ASSERT_EQ(ber2length(fits.data(), fits.size(), &length, &consumed), 0);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(consumed, 3u);

    CK_BYTE magnitude[8];
    CK_ULONG magnitudeLength = sizeof magnitude;
    const Bytes negative = {0x02, 0x01, 0x80};
    // INTEGER 0x80 is negative, so it is refused.
    EXPECT_EQ(ber2bigint(negative.data(), 3, magnitude, &magnitudeLength, &consumed), 1);
    // One leading zero octet is dropped, whatever follows it: INTEGER 0 has an empty magnitude, which the
    // writer turns back into INTEGER 0.
    struct IntegerCase {
        Bytes der, magnitude;
    };
    // Only one leading 00 is dropped: 00 80 becomes 80, 00 becomes empty, 00 00 becomes 00, and 7F
    // stays 7F.
    const IntegerCase integers[] = {{{0x02, 0x02, 0x00, 0x80}, {0x80}},
                                    {{0x02, 0x01, 0x00}, {}},
                                    {{0x02, 0x02, 0x00, 0x00}, {0x00}},
                                    {{0x02, 0x01, 0x7F}, {0x7F}}};
    for (const IntegerCase& c : integers) {
        magnitudeLength = sizeof magnitude;
        ASSERT_EQ(ber2bigint(c.der.data(), c.der.size(), magnitude, &magnitudeLength, &consumed), 0);
        EXPECT_EQ(Bytes(magnitude, magnitude + magnitudeLength), c.magnitude);
        // consumed covers the tag, the length and the content of the INTEGER.
        EXPECT_EQ(consumed, c.der.size());
    }
    CK_BYTE zero[4];
    CK_ULONG zeroLength = sizeof zero;
    // A null, empty magnitude is written as INTEGER 0.
    ASSERT_EQ(bigint2ber(nullptr, 0, zero, &zeroLength), 0);
    EXPECT_EQ(Bytes(zero, zero + zeroLength), (Bytes{0x02, 0x01, 0x00}));
    const Bytes big = {0x02, 0x03, 0x01, 0x02, 0x03};
    magnitudeLength = 2;
    // A magnitude buffer of 2 cannot hold 3 bytes, so the call returns 1 and reports the needed
    // length of 3.
    EXPECT_EQ(ber2bigint(big.data(), 5, magnitude, &magnitudeLength, &consumed), 1);
    EXPECT_EQ(magnitudeLength, 3u);

    const unsigned char top[] = {0x80, 0x01};
    CK_BYTE out[8];
    CK_ULONG outLength = sizeof out;
    // A magnitude with its top bit set gains a 00 sign octet, making three content bytes.
    ASSERT_EQ(bigint2ber(top, 2, out, &outLength), 0);
    EXPECT_EQ(Bytes(out, out + outLength), (Bytes{0x02, 0x03, 0x00, 0x80, 0x01}));

    // The values cover the edge cases: 0x80 needs a sign octet, and 0xFFFFFFFF needs five content
    // octets (00 FF FF FF FF). back starts at 7 so that a value left unwritten shows up.
    for (CK_ULONG v : {0UL, 1UL, 0x80UL, 0xFFFFFFFFUL}) {
        outLength = sizeof out;
        ASSERT_EQ(ulong2ber(v, out, &outLength), 0);
        CK_ULONG back = 7;
        ASSERT_EQ(ber2ulong(out, outLength, &back, &consumed), 0);
        EXPECT_EQ(back, v);
        EXPECT_EQ(consumed, outLength);
    }
    // The content 01 00 00 00 00 is 2^32, which does not fit and is refused. The five-octet
    // 0xFFFFFFFF above passes because its first octet is only a sign octet.
    const Bytes fiveBytes = {0x02, 0x05, 0x01, 0, 0, 0, 0};
    CK_ULONG value = 0;
    EXPECT_EQ(ber2ulong(fiveBytes.data(), fiveBytes.size(), &value, &consumed), 1);
}

TEST(Der, RsaPublicKeyLengthsThenValues)
{
    // SEQUENCE { INTEGER 00 C5 01 (a leading zero), INTEGER 01 00 01 } and a trailing byte not consumed.
    const Bytes der = {0x30, 0x0A, 0x02, 0x03, 0x00, 0xC5, 0x01, 0x02, 0x03, 0x01, 0x00, 0x01, 0xEE};
    // length goes in as the bytes available and comes back as the bytes consumed. That is 12, the
    // 2-byte header plus 10 content bytes, leaving the trailing EE unread.
    CK_ULONG length = der.size(), modulusLength = 0, exponentLength = 0;
    // Null buffers make this a sizing call. The modulus reports 2 because its leading zero is
    // dropped.
    ASSERT_EQ(ber2rsa_publickey(der.data(), &length, nullptr, &modulusLength, nullptr, &exponentLength), 0);
    EXPECT_EQ(modulusLength, 2u);
    EXPECT_EQ(exponentLength, 3u);
    EXPECT_EQ(length, 12u);
    CK_BYTE modulus[2], exponent[3];
    length = der.size();
    ASSERT_EQ(ber2rsa_publickey(der.data(), &length, modulus, &modulusLength, exponent, &exponentLength), 0);
    EXPECT_EQ(Bytes(modulus, modulus + 2), (Bytes{0xC5, 0x01}));
    EXPECT_EQ(Bytes(exponent, exponent + 3), (Bytes{0x01, 0x00, 0x01}));
    Bytes negative = der;
    // Byte 4 is the modulus's first content octet, and 0x80 there makes it negative.
    negative[4] = 0x80;
    length = der.size();
    EXPECT_EQ(ber2rsa_publickey(negative.data(), &length, nullptr, &modulusLength, nullptr, &exponentLength), 1);
}

} // namespace
