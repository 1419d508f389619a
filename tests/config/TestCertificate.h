/*
 * Builds a throwaway self-signed certificate with OpenSSL and returns its DER bytes, giving tests
 * a real certificate with a chosen common name. The key and certificate are held in unique_ptrs
 * with OpenSSL's free functions, so both are released on return and on throw.
 */
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testcert {

// A self-signed DER certificate with the given common name, made by OpenSSL (an EC key keeps it quick).
inline std::vector<unsigned char> selfSignedDer(const std::string& commonName)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        throw std::runtime_error("OpenSSL could not make a key or certificate");
    // The value 2 selects X.509 version 3, since the version field counts from zero.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from now for 3600 seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // The issuer is set to the subject name, which makes the certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("OpenSSL could not sign the certificate");

    // The first call, with nullptr, only measures the encoding; the second writes it and advances
    // the pointer it is given, which is why out is a copy of der.data().
    const int length = i2d_X509(cert.get(), nullptr);
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    i2d_X509(cert.get(), &out);
    return der;
}

} // namespace testcert
