#pragma once
// Certificates made with OpenSSL for the tests, and OpenSSL's reading of them as the oracle.
#include "cpp_modules/ByteArray.h"

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

namespace testcerts {

using Key = std::shared_ptr<EVP_PKEY>;

// A fresh RSA key of the given size (1024 bits keeps the tests fast).
Key rsaKey(int bits = 1024);
// An EC key, for certificates that are not RSA.
Key ecKey();

struct NameEntry {
    std::string field; // short name or dotted OID
    std::string value; // the encoded value bytes for the given type
    int type;          // V_ASN1_UTF8STRING, V_ASN1_BMPSTRING, ...
    bool sameRdn = false; // joins the previous RDN (multi-valued RDN)
};

// A UTF-8 entry, the common case.
NameEntry utf8(const std::string& field, const std::string& value);

struct CertSpec {
    int version = 3; // 1 or 3; a v1 certificate carries no extensions
    std::string serialHex = "01"; // the magnitude; a set top bit gives a 00 sign byte
    std::vector<NameEntry> subject = {utf8("CN", "Test Subject")};
    std::vector<NameEntry> issuer;  // empty: the subject (self-issued)
    std::string notBefore = "250101000000Z"; // 13 characters UTCTime, 15 GeneralizedTime
    std::string notAfter = "20500101000000Z";
    std::string policies;     // dotted OIDs separated by commas
    std::string subjectAltName; // OpenSSL config text, e.g. "email:a@b.dk,DNS:x.dk"
    bool ca = false;
    const EVP_MD* digest = nullptr; // SHA-256 when null
    Key key;       // the subject key; a new RSA key when null
    Key issuerKey; // the signing key; the subject key when null
};

ByteArray makeCertificate(CertSpec spec);
// The DER of the certificate's subject public key info, as OpenSSL encodes it.
ByteArray publicKeyInfo(const Key& key);

// A DER element: tag, definite length, content.
ByteArray tlv(int tag, const ByteArray_constSlice& content);
ByteArray concat(std::initializer_list<ByteArray> parts);

} // namespace testcerts
