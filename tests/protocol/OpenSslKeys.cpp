/*
 * Builds RSA keys, extracts their modulus and public exponent as big-endian bytes, runs the
 * unpadded RSA private operation and issues DER certificates, all with OpenSSL, for the protocol
 * tests. Calls that should succeed are checked with gtest EXPECT macros, so a failure is recorded
 * and the helper carries on.
 */
#include "OpenSslKeys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

namespace protocoltest {

namespace {

ByteArray bignumParameter(EVP_PKEY* key, const char* name)
{
    BIGNUM* value = nullptr;
    EXPECT_EQ(1, EVP_PKEY_get_bn_param(key, name, &value));
    // BN_bn2bin writes big-endian bytes with no leading zeros, exactly BN_num_bytes long.
    ByteArray out(size_t(BN_num_bytes(value)), 0);
    BN_bn2bin(value, out.data());
    BN_free(value);
    return out;
}

X509_NAME* nameOf(const std::string& commonName)
{
    X509_NAME* name = X509_NAME_new();
    // Every name gets the fixed country DK ahead of the given common name; the caller frees the
    // returned name.
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("DK"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return name;
}

} // namespace

Key makeRsaKey(unsigned bits)
{
    return Key(EVP_RSA_gen(bits));
}

ByteArray modulusOf(EVP_PKEY* key)
{
    return bignumParameter(key, OSSL_PKEY_PARAM_RSA_N);
}

ByteArray publicExponentOf(EVP_PKEY* key)
{
    return bignumParameter(key, OSSL_PKEY_PARAM_RSA_E);
}

ByteArray rawPrivate(EVP_PKEY* key, const ByteArray_constSlice& data)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    EXPECT_EQ(1, EVP_PKEY_sign_init(context));
    // Signing with RSA_NO_PADDING performs the bare private-key exponentiation.
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING));
    // The raw operation takes exactly a modulus-length input.
    const size_t modulusLength = size_t(EVP_PKEY_get_size(key));
    // Data must be no longer than the modulus; a shorter input is left-padded with zeros, which
    // keeps its numeric value.
    ByteArray input(modulusLength - data.size(), 0);
    input.append(data.begin(), data.end());
    size_t length = modulusLength;
    ByteArray out(length, 0);
    EXPECT_EQ(1, EVP_PKEY_sign(context, out.data(), &length, input.data(), input.size()));
    EVP_PKEY_CTX_free(context);
    out.resize(length);
    return out;
}

ByteArray makeCertificate(const std::string& subject, EVP_PKEY* subjectKey, const std::string& issuer, EVP_PKEY* signer,
                          bool ca)
{
    X509* certificate = X509_new();
    // Version field 2 marks an X.509 v3 certificate, which the extension below requires.
    X509_set_version(certificate, 2);
    // The serial is derived from the subject name and masked to 31 bits so that it stays positive.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), long(std::hash<std::string>()(subject) & 0x7FFFFFFF));
    // The certificate is valid from one hour ago until a year from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 365);
    X509_NAME* subjectName = nameOf(subject);
    X509_NAME* issuerName = nameOf(issuer);
    // The setters copy the names, so the originals are freed right after.
    X509_set_subject_name(certificate, subjectName);
    X509_set_issuer_name(certificate, issuerName);
    X509_NAME_free(subjectName);
    X509_NAME_free(issuerName);
    X509_set_pubkey(certificate, subjectKey);
    if (ca) {
        X509_EXTENSION* constraints = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(certificate, constraints, -1);
        X509_EXTENSION_free(constraints);
    }
    EXPECT_GT(X509_sign(certificate, signer, EVP_sha256()), 0);
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    ByteArray out(der, der + length);
    OPENSSL_free(der);
    X509_free(certificate);
    return out;
}

} // namespace protocoltest
