/*
 * Builds test keys and certificates through OpenSSL, and single DER elements through Asn1Writer.
 * makeCertificate fills defaults into its own copy of CertSpec, then sets version, serial, names,
 * validity and key. It adds extensions only for version 3, signs with the issuer key, and returns
 * the DER written by i2d_X509. Most OpenSSL steps go through check, which throws
 * std::runtime_error naming the step so a failing test points at it.
 */
#include "TestCertificates.h"

#include "Asn1/Asn1Writer.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <stdexcept>

namespace testcerts {

namespace {

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

// The field is looked up as a short name or a dotted OID. Location -1 appends the entry. Set 0
// starts a new RDN, while -1 adds the entry to the last RDN, which is how sameRdn builds a
// multi-valued RDN.
void addNameEntries(X509_NAME* name, const std::vector<NameEntry>& entries)
{
    for (const NameEntry& e : entries) {
        ASN1_OBJECT* object = OBJ_txt2obj(e.field.c_str(), 0);
        check(object != nullptr, "name field");
        check(X509_NAME_add_entry_by_OBJ(name, object, e.type, reinterpret_cast<const unsigned char*>(e.value.data()),
                                         static_cast<int>(e.value.size()), -1, e.sameRdn ? -1 : 0),
              "name entry");
        ASN1_OBJECT_free(object);
    }
}

void addExtension(X509* certificate, X509V3_CTX* context, int nid, const std::string& value)
{
    // The extension is built from OpenSSL config text such as critical,CA:TRUE. X509_add_ext
    // copies it, so the local one is freed after adding.
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
    check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// certificatePolicies from a comma-separated list of dotted OIDs, without qualifiers.
void addPolicies(X509* certificate, const std::string& oids)
{
    CERTIFICATEPOLICIES* policies = CERTIFICATEPOLICIES_new();
    size_t start = 0;
    // The loop runs while start <= size so that the text after the last comma becomes an entry.
    // For "a,b", it reads a, then reads b once comma is clamped to size 3, then start becomes 4
    // and the loop ends.
    while (start <= oids.size()) {
        const size_t comma = std::min(oids.find(',', start), oids.size());
        POLICYINFO* info = POLICYINFO_new();
        // The last argument 1 accepts dotted numbers only, not short names.
        info->policyid = OBJ_txt2obj(oids.substr(start, comma - start).c_str(), 1);
        check(info->policyid != nullptr, "policy");
        sk_POLICYINFO_push(policies, info);
        start = comma + 1;
    }
    // The policies are encoded as non-critical with crit 0. The stack stays ours and is freed
    // after encoding.
    check(X509_add1_ext_i2d(certificate, NID_certificate_policies, policies, 0, X509V3_ADD_DEFAULT) == 1, "policies");
    CERTIFICATEPOLICIES_free(policies);
}

// The caller owns the returned time and frees it.
ASN1_TIME* makeTime(const std::string& text)
{
    ASN1_TIME* time = ASN1_TIME_new();
    check(ASN1_TIME_set_string(time, text.c_str()) == 1, "time");
    return time;
}

} // namespace

Key rsaKey(int bits)
{
    return Key(EVP_RSA_gen(static_cast<unsigned>(bits)), EVP_PKEY_free);
}

Key ecKey()
{
    return Key(EVP_EC_gen("prime256v1"), EVP_PKEY_free);
}

NameEntry utf8(const std::string& field, const std::string& value)
{
    return NameEntry{field, value, V_ASN1_UTF8STRING};
}

// The spec is taken by value so defaults can be filled in. The issuer key is defaulted after the
// subject key so that a self-signed certificate signs with the freshly made key.
ByteArray makeCertificate(CertSpec spec)
{
    if (!spec.key)
        spec.key = rsaKey();
    if (!spec.issuerKey)
        spec.issuerKey = spec.key;
    if (spec.issuer.empty())
        spec.issuer = spec.subject;

    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    X509* x = certificate.get();
    // X509 version numbers are zero-based, so version 3 is stored as 2.
    check(X509_set_version(x, spec.version - 1), "version");

    BIGNUM* serial = nullptr;
    // BN_hex2bn returns the number of digits read and 0 on failure. The INTEGER is written into
    // the certificate's own serial.
    check(BN_hex2bn(&serial, spec.serialHex.c_str()) != 0, "serial");
    check(BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x)) != nullptr, "serial");
    BN_free(serial);

    addNameEntries(X509_get_subject_name(x), spec.subject);
    addNameEntries(X509_get_issuer_name(x), spec.issuer);

    ASN1_TIME* notBefore = makeTime(spec.notBefore);
    ASN1_TIME* notAfter = makeTime(spec.notAfter);
    // The set1 calls copy the times, so both can be freed straight after.
    X509_set1_notBefore(x, notBefore);
    X509_set1_notAfter(x, notAfter);
    ASN1_TIME_free(notBefore);
    ASN1_TIME_free(notAfter);
    check(X509_set_pubkey(x, spec.key.get()), "public key");

    if (spec.version == 3) {
        X509V3_CTX context;
        X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
        addExtension(x, &context, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "CA:FALSE");
        if (!spec.policies.empty())
            addPolicies(x, spec.policies);
        if (!spec.subjectAltName.empty())
            addExtension(x, &context, NID_subject_alt_name, spec.subjectAltName);
    }
    // Signing comes last because any change after it would not be covered by the signature. The
    // digest is SHA-256 when none is given.
    check(X509_sign(x, spec.issuerKey.get(), spec.digest ? spec.digest : EVP_sha256()) > 0, "sign");

    unsigned char* der = nullptr;
    const int length = i2d_X509(x, &der);
    check(length > 0, "encode");
    ByteArray result(der, der + length);
    OPENSSL_free(der);
    return result;
}

ByteArray publicKeyInfo(const Key& key)
{
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    check(length > 0, "public key info");
    ByteArray result(der, der + length);
    OPENSSL_free(der);
    return result;
}

// The tag value goes to WriteTag as given, and the content follows its length unchanged.
ByteArray tlv(int tag, const ByteArray_constSlice& content)
{
    ByteArray out;
    asn1::Asn1Writer writer(out);
    writer.WriteTag(tag);
    writer.WriteLength(content.size());
    writer.WriteValue(content);
    return out;
}

// Joins the parts in order without adding any header.
ByteArray concat(std::initializer_list<ByteArray> parts)
{
    ByteArray out;
    for (const ByteArray& part : parts)
        out.append(part.begin(), part.end());
    return out;
}

} // namespace testcerts
