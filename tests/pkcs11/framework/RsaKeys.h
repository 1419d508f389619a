/*
 * Turns RSA keys into byte-string parts, and those parts into PKCS#11 key objects for the software
 * mechanism tests. Parts come either from an OpenSSL key, as one big-endian number per parameter,
 * or from the PKCS#1 v2.1 vector text, which a line-by-line parser splits into keys that each
 * carry their examples. RsaKeyFixture builds a private and a public session object from one set of
 * parts. It keeps its own copy of every set it is given, so the byte buffers its templates point
 * into outlive the call.
 */
#pragma once
// RSA key material for the software mechanism suites: the parts of an OpenSSL key or of a key in the
// PKCS#1 v2.1 vector files (Debian's python3-cryptography-vectors), and key objects made from them.
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SoftwareKeys.h"

namespace testp11 {

// An empty field means the value is absent, and keyPair leaves the matching optional attribute
// out.
struct RsaParts {
    Bytes n, e, d, p, q, dp, dq, qInverse;
};

inline Bytes bignumParameter(EVP_PKEY* key, const char* name)
{
    BIGNUM* number = nullptr;
    // The parameter name is streamed into the failure message, so the missing parameter is named.
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &number), 1) << name;
    // BN_num_bytes gives the minimal length, so the result has no leading zero bytes: e = 65537
    // becomes the three bytes 01 00 01.
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    // BN_clear_free zeroes the number before freeing it, which matters here because d, p, q and
    // the CRT values are private.
    BN_clear_free(number);
    return bytes;
}

inline RsaParts partsOf(EVP_PKEY* key)
{
    // The braces fill RsaParts by position, so this order must follow the field order: FACTOR1 and
    // FACTOR2 are p and q, EXPONENT1 and EXPONENT2 are dp and dq, and COEFFICIENT1 is qInverse.
    return {bignumParameter(key, OSSL_PKEY_PARAM_RSA_N),         bignumParameter(key, OSSL_PKEY_PARAM_RSA_E),
            bignumParameter(key, OSSL_PKEY_PARAM_RSA_D),         bignumParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR1),
            bignumParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR2),   bignumParameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT1),
            bignumParameter(key, OSSL_PKEY_PARAM_RSA_EXPONENT2), bignumParameter(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1)};
}

// value + 1 as a big-endian number of the same length (the caller's value is below 256^length - 1).
inline Bytes plusOne(Bytes value)
{
    // Walks from the last, least significant byte. A byte that wraps to zero carries into the next
    // one, and the first byte that does not wrap ends the loop: {0x01, 0xFF} becomes {0x02, 0x00}.
    for (auto byte = value.rbegin(); byte != value.rend(); ++byte)
        if (++*byte != 0)
            break;
    return value;
}

// One example of a PKCS#1 v2.1 vector file: the message, the seed or salt, and the cipher text or signature.
struct Pkcs1Example {
    // The whole heading text after "# ", which tells the examples apart in failure messages.
    std::string name;
    // random holds the OAEP seed or the PSS salt; result holds the cipher text or the signature.
    Bytes message, random, result;
};

// One key of the file, together with the examples listed after its heading.
struct Pkcs1VectorKey {
    RsaParts parts;
    std::vector<Pkcs1Example> examples;
};

// Reads oaep-vect.txt or pss-vect.txt: "# Label:" lines each followed by hex lines. A file that cannot be
// read fails the test: the vectors are a required oracle.
inline std::vector<Pkcs1VectorKey> readPkcs1Vectors(const std::string& fileName)
{
    const std::string path =
        "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/RSA/pkcs-1v2-1d2-vec/" + fileName;
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << path << " is missing: python3-cryptography-vectors is a required oracle";
    std::vector<Pkcs1VectorKey> keys;
    std::string line, label;
    // Tells the meaning of the shared "Exponent" label: before a "Private key" heading it fills e,
    // after one it fills d. It is reset for each new key.
    bool privatePart = false;
    // Maps the current label to the byte vector that the following hex lines fill. Key labels go
    // to the newest key and example labels to its newest example. It returns null when nothing has
    // been started yet or the label is unknown, so those lines are skipped.
    auto field = [&]() -> Bytes* {
        if (keys.empty())
            return nullptr;
        RsaParts& parts = keys.back().parts;
        auto& examples = keys.back().examples;
        if (label == "Modulus")
            return &parts.n;
        if (label == "Public exponent")
            return &parts.e;
        if (label == "Exponent")
            return privatePart ? &parts.d : &parts.e;
        if (label == "Prime 1")
            return &parts.p;
        if (label == "Prime 2")
            return &parts.q;
        if (label == "Prime exponent 1")
            return &parts.dp;
        if (label == "Prime exponent 2")
            return &parts.dq;
        if (label == "Coefficient")
            return &parts.qInverse;
        // Example labels need an example to write into, and a key's own lines come before its
        // first example.
        if (examples.empty())
            return nullptr;
        if (label == "Message" || label == "Message to be signed")
            return &examples.back().message;
        if (label == "Seed" || label == "Salt")
            return &examples.back().random;
        if (label == "Encryption" || label == "Signature")
            return &examples.back().result;
        return nullptr;
    };
    Bytes* target = nullptr;
    while (std::getline(file, line)) {
        // rfind with position 0 is a prefix test: only lines beginning with "# " are headings.
        if (line.rfind("# ", 0) == 0) {
            const std::string heading = line.substr(2);
            // The label is the text before the first colon, or the whole heading when there is no
            // colon.
            label = heading.substr(0, heading.find(':'));
            if (heading.rfind("Example", 0) == 0) {
                keys.emplace_back();
                privatePart = false;
            } else if (heading.rfind("OAEP Example", 0) == 0 || heading.rfind("PSS Example", 0) == 0) {
                // The new example takes the full heading as its name and starts with empty
                // message, random and result.
                keys.back().examples.push_back({heading, {}, {}, {}});
            } else if (heading.rfind("Private key", 0) == 0) {
                privatePart = true;
            }
            // Only headings with a colon select a field. field() runs after any new key or example
            // was added, so it points into that fresh entry.
            target = heading.find(':') != std::string::npos ? field() : nullptr;
            if (target != nullptr)
                target->clear();
            continue;
        }
        if (target == nullptr)
            continue;
        std::istringstream hex(line);
        std::string byte;
        // Each whitespace-separated token is read in base 16 as one byte ("0a ff" gives 0x0a,
        // 0xff). Bytes keep being appended across lines until the next heading.
        while (hex >> byte)
            target->push_back(static_cast<CK_BYTE>(std::stoi(byte, nullptr, 16)));
    }
    return keys;
}

class RsaKeyFixture : public SoftwareKeyFixture {
protected:
    struct KeyPair {
        P11Obj* privateKey = nullptr;
        P11Obj* publicKey = nullptr;
    };

    // The pair as session objects (public ones, so no login is needed); empty parts are left out.
    KeyPair keyPair(const RsaParts& parts)
    {
        // These are static so that the addresses placed in the templates stay valid after the call
        // returns.
        static CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY, publicClass = CKO_PUBLIC_KEY;
        static CK_KEY_TYPE rsa = CKK_RSA;
        static CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
        // The templates point into this copy, not into the caller's parts. A deque keeps its
        // existing elements in place on push_back, so buffers used by earlier pairs are not moved.
        held.push_back(parts);
        RsaParts& p = held.back();
        auto attribute = [](CK_ATTRIBUTE_TYPE type, Bytes& value) {
            return CK_ATTRIBUTE{type, value.data(), value.size()};
        };
        KeyPair pair;
        // Modulus and private exponent are always given; the private key is a session object
        // (CKA_TOKEN false) that may sign and decrypt.
        std::vector<CK_ATTRIBUTE> privateTemplate = {
            {CKA_CLASS, &privateClass, sizeof privateClass}, {CKA_KEY_TYPE, &rsa, sizeof rsa},
            {CKA_TOKEN, &no, sizeof no},                     {CKA_PRIVATE, &no, sizeof no},
            {CKA_SIGN, &yes, sizeof yes},
            {CKA_DECRYPT, &yes, sizeof yes},                 attribute(CKA_MODULUS, p.n),
            attribute(CKA_PRIVATE_EXPONENT, p.d),
        };
        const std::pair<CK_ATTRIBUTE_TYPE, Bytes*> optional[] = {
            {CKA_PUBLIC_EXPONENT, &p.e}, {CKA_PRIME_1, &p.p},      {CKA_PRIME_2, &p.q},
            {CKA_EXPONENT_1, &p.dp},     {CKA_EXPONENT_2, &p.dq}, {CKA_COEFFICIENT, &p.qInverse},
        };
        // Only non-empty values become attributes, so keys without some of these parts still load.
        for (const auto& [type, value] : optional)
            if (!value->empty())
                privateTemplate.push_back(attribute(type, *value));
        pair.privateKey = createObject(privateTemplate);
        // The public key takes only n and e and may verify and encrypt.
        pair.publicKey = createObject({
            {CKA_CLASS, &publicClass, sizeof publicClass},
            {CKA_KEY_TYPE, &rsa, sizeof rsa},
            {CKA_TOKEN, &no, sizeof no},
            {CKA_VERIFY, &yes, sizeof yes},
            {CKA_ENCRYPT, &yes, sizeof yes},
            attribute(CKA_MODULUS, p.n),
            attribute(CKA_PUBLIC_EXPONENT, p.e),
        });
        return pair;
    }

    // Owns every set of parts handed to keyPair for the fixture's lifetime.
    std::deque<RsaParts> held;
};

} // namespace testp11
