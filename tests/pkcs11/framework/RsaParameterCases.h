#pragma once
// One table of RSA mechanism parameters and lengths, run against every key class that signs and decrypts with
// RSA: the session keys of the software object class (RsaParameterTest.cpp) and the server-held key of the
// certificate token (PrivateKeyTest.cpp). A class gives its key through RsaKeyUnderTest; OpenSSL, holding the
// same key, makes the cipher texts and checks what comes back.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "OpenSslRsa.h"
#include "pkcs11/framework/pkcs11.h"

namespace testp11 {

// A key's signing and decryption calls as its class's callers make them.
class RsaKeyUnderTest {
public:
    virtual ~RsaKeyUnderTest() = default;
    virtual CK_RV signInit(CK_MECHANISM* mechanism) = 0;
    virtual CK_RV sign(CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen) = 0;
    virtual CK_RV signUpdate(CK_BYTE* in, CK_ULONG inLen) = 0;
    virtual CK_RV signFinal(CK_BYTE* out, CK_ULONG* outLen) = 0;
    virtual CK_RV decryptInit(CK_MECHANISM* mechanism) = 0;
    virtual CK_RV decrypt(CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen) = 0;
    // The private-key operations run so far, where the class can tell (else -1).
    virtual long privateOperations() { return -1; }
};

// What an OAEP parameter says of its source data: a pointer or none, and a length.
struct RsaSourceData {
    Bytes bytes;
    bool pointer;
    CK_ULONG length;
};
inline RsaSourceData noSourceData() { return {{}, false, 0}; }
inline RsaSourceData label(const std::string& text) { return {Bytes(text.begin(), text.end()), true, text.size()}; }

// A mechanism and its parameter, as a caller hands it over (the parameter's length and pointer may be wrong).
struct RsaMechanism {
    CK_MECHANISM_TYPE type;
    std::variant<std::monostate, CK_RSA_PKCS_PSS_PARAMS, CK_RSA_PKCS_OAEP_PARAMS> parameter;
    RsaSourceData source = noSourceData();
    long lengthChange = 0;      // added to the parameter's own length
    bool nullParameter = false; // the length as is, the pointer null

    CK_MECHANISM get()
    {
        CK_MECHANISM m{type, nullptr, 0};
        std::visit(
            [&](auto& p) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(p)>, std::monostate>) {
                    m.pParameter = &p;
                    m.ulParameterLen = sizeof p;
                }
            },
            parameter);
        if (auto* oaep = std::get_if<CK_RSA_PKCS_OAEP_PARAMS>(&parameter)) {
            static CK_BYTE somewhere = 0; // a pointer that holds no label
            oaep->pSourceData = !source.pointer ? nullptr : source.bytes.empty() ? &somewhere : source.bytes.data();
            oaep->ulSourceDataLen = source.length;
        }
        m.ulParameterLen += lengthChange;
        if (nullParameter)
            m.pParameter = nullptr;
        return m;
    }
};

inline RsaMechanism noParameter(CK_MECHANISM_TYPE type) { return {type, {}}; }
inline RsaMechanism pss(CK_MECHANISM_TYPE type, CK_MECHANISM_TYPE hash, CK_RSA_PKCS_MGF_TYPE mgf, CK_ULONG salt)
{
    return {type, CK_RSA_PKCS_PSS_PARAMS{hash, mgf, salt}};
}
inline RsaMechanism oaep(CK_MECHANISM_TYPE hash, CK_RSA_PKCS_MGF_TYPE mgf, CK_ULONG source, RsaSourceData data)
{
    return {CKM_RSA_PKCS_OAEP, CK_RSA_PKCS_OAEP_PARAMS{hash, mgf, source, nullptr, 0}, std::move(data)};
}
inline RsaMechanism lengthChanged(RsaMechanism m, long change)
{
    m.lengthChange = change;
    return m;
}
inline RsaMechanism withoutParameter(RsaMechanism m)
{
    m.nullParameter = true;
    return m;
}

enum class RsaCall { sign, decrypt };

// What OpenSSL makes of a case's output: the key's input made with OpenSSL, and the check of a result.
using RsaCaseData = std::function<Bytes(const OpenSslRsa& key)>;
using RsaCaseCheck = std::function<bool(const OpenSslRsa& key, const Bytes& data, const Bytes& result)>;

struct RsaParameterCase {
    const char* name;
    RsaCall call;
    RsaMechanism mechanism;
    RsaCaseData data;
    CK_RV init;          // the Init's answer
    CK_RV answer;        // the size query's answer when it refuses, else the call's
    bool reachesTheKey;  // whether the private-key operation runs (a refusal before it spares a sign-in)
    RsaCaseCheck check;  // for CKR_OK
};

// OpenSSL's PSS verification with the case's parameter, over the data as the hash or over their hash.
inline RsaCaseCheck verifiesPss(const char* hash, const char* mgf, int salt, bool overTheirHash)
{
    return [=](const OpenSslRsa& key, const Bytes& data, const Bytes& signature) {
        const Bytes digest = overTheirHash ? digestOf(hash, data) : data;
        return key.verifyPss(digest, signature, EVP_get_digestbyname(hash), EVP_get_digestbyname(mgf), salt);
    };
}
// The public operation of the signature gives the block that PKCS#1 v1.5 or raw RSA makes of the data.
inline RsaCaseCheck recoversBlock(bool pkcs1)
{
    return [=](const OpenSslRsa& key, const Bytes& data, const Bytes& signature) {
        Bytes block(key.size() - data.size(), pkcs1 ? 0xFF : 0x00);
        if (pkcs1)
            block[0] = 0x00, block[1] = 0x01, block.back() = 0x00;
        block.insert(block.end(), data.begin(), data.end());
        return key.rawPublic(signature) == block;
    };
}
inline RsaCaseCheck decryptsTo(const Bytes& message)
{
    return [=](const OpenSslRsa&, const Bytes&, const Bytes& plain) { return plain == message; };
}

// The cipher text of a block that OAEP made and whose first byte was then set to 1.
inline Bytes oaepWithFirstByteOne(const OpenSslRsa& key, const Bytes& message)
{
    Bytes block = key.rawPrivate(key.encryptOaep(message, {}));
    block[0] = 0x01;
    return key.rawPublic(block);
}

inline Bytes modulusOf(const OpenSslRsa& key)
{
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n);
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, bytes.data());
    BN_free(n);
    return bytes;
}

// The cases for a key of 2048 bits (k = 256).
inline std::vector<RsaParameterCase> rsaParameterCases()
{
    constexpr CK_ULONG k = 256;
    const Bytes message = {'k', 'e', 'l', 'v', 'o', ' ', 's', 'e', 'c', 'r', 'e', 't'};
    const Bytes abc = {'a', 'b', 'c'};
    auto bytes = [](CK_ULONG n, CK_BYTE value) { return [=](const OpenSslRsa&) { return Bytes(n, value); }; };
    auto given = [](Bytes b) { return [=](const OpenSslRsa&) { return b; }; };
    auto sha256 = given(digestOf("SHA256", abc));
    auto oaepOf = [=](const std::string& text) {
        return [=](const OpenSslRsa& key) { return key.encryptOaep(message, Bytes(text.begin(), text.end())); };
    };
    using C = RsaCall;
    const RsaCaseCheck none;
    return {
        // PSS: the hashes, the salt that fits the key, the parameter's form.
        {"PSS over a SHA-256 hash", C::sign, pss(CKM_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA256, 32), sha256, CKR_OK,
         CKR_OK, true, verifiesPss("SHA256", "SHA256", 32, false)},
        {"hashed PSS with the longest salt that fits", C::sign,
         pss(CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA1, k - 32 - 2), given(abc), CKR_OK, CKR_OK, true,
         verifiesPss("SHA256", "SHA1", k - 32 - 2, true)},
        {"hashed PSS with a salt one byte longer", C::sign,
         pss(CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA1, k - 32 - 1), given(abc), CKR_OK, CKR_DATA_LEN_RANGE,
         false, none},
        {"PSS with a salt length at the top of CK_ULONG", C::sign,
         pss(CKM_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA256, ~0UL), sha256, CKR_OK, CKR_DATA_LEN_RANGE, false, none},
        {"PSS over data that is no SHA-256 hash", C::sign, pss(CKM_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA256, 32),
         bytes(31, 1), CKR_OK, CKR_DATA_LEN_RANGE, false, none},
        {"hashed PSS naming another hash", C::sign, pss(CKM_SHA256_RSA_PKCS_PSS, CKM_SHA_1, CKG_MGF1_SHA1, 20),
         given(abc), CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
        {"PSS naming no hash", C::sign, pss(CKM_RSA_PKCS_PSS, CKM_SHA256_HMAC, CKG_MGF1_SHA256, 32), sha256,
         CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
        {"PSS with an unknown mask function", C::sign, pss(CKM_RSA_PKCS_PSS, CKM_SHA256, 9, 32), sha256,
         CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
        {"PSS parameter one byte short", C::sign,
         lengthChanged(pss(CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA256, 32), -1), given(abc),
         CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
        {"PSS parameter missing", C::sign,
         withoutParameter(pss(CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA256, 32)), given(abc),
         CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},

        // PKCS#1 v1.5 and raw signatures: the data's length, raw data against the modulus.
        {"PKCS#1 v1.5 over k - 11 bytes", C::sign, noParameter(CKM_RSA_PKCS), bytes(k - 11, 0x42), CKR_OK, CKR_OK,
         true, recoversBlock(true)},
        {"PKCS#1 v1.5 over k - 10 bytes", C::sign, noParameter(CKM_RSA_PKCS), bytes(k - 10, 0x42), CKR_OK,
         CKR_DATA_LEN_RANGE, false, none},
        {"PKCS#1 v1.5 with a parameter", C::sign, lengthChanged(noParameter(CKM_RSA_PKCS), 4), given(abc),
         CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
        {"raw RSA of fewer than k bytes", C::sign, noParameter(CKM_RSA_X_509), bytes(100, 0x77), CKR_OK, CKR_OK,
         true, recoversBlock(false)},
        {"raw RSA of k + 1 bytes", C::sign, noParameter(CKM_RSA_X_509), bytes(k + 1, 0), CKR_OK, CKR_DATA_LEN_RANGE,
         false, none},
        {"raw RSA of the modulus", C::sign, noParameter(CKM_RSA_X_509), modulusOf, CKR_OK, CKR_DATA_INVALID, false,
         none},

        // OAEP: SHA-1 only; a label given as data, or source 0 with neither pointer nor length.
        {"OAEP with a label", C::decrypt, oaep(CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, label("kelvo")),
         oaepOf("kelvo"), CKR_OK, CKR_OK, true, decryptsTo(message)},
        {"OAEP with an empty label given as data", C::decrypt,
         oaep(CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, noSourceData()), oaepOf(""), CKR_OK, CKR_OK, true,
         decryptsTo(message)},
        {"OAEP with source 0 and no data", C::decrypt, oaep(CKM_SHA_1, CKG_MGF1_SHA1, 0, noSourceData()),
         oaepOf(""), CKR_OK, CKR_OK, true, decryptsTo(message)},
        {"OAEP with source 0 and a label", C::decrypt, oaep(CKM_SHA_1, CKG_MGF1_SHA1, 0, label("kelvo")),
         oaepOf("kelvo"), CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
        {"OAEP with source 0 and a length without data", C::decrypt,
         oaep(CKM_SHA_1, CKG_MGF1_SHA1, 0, {{}, false, 4}), oaepOf(""), CKR_MECHANISM_PARAM_INVALID, CKR_OK, false,
         none},
        {"OAEP with source 0 and a pointer without length", C::decrypt,
         oaep(CKM_SHA_1, CKG_MGF1_SHA1, 0, {{}, true, 0}), oaepOf(""), CKR_MECHANISM_PARAM_INVALID, CKR_OK, false,
         none},
        {"OAEP with a label length without data", C::decrypt,
         oaep(CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, {{}, false, 4}), oaepOf(""), CKR_MECHANISM_PARAM_INVALID,
         CKR_OK, false, none},
        {"OAEP with an unknown source", C::decrypt, oaep(CKM_SHA_1, CKG_MGF1_SHA1, 2, noSourceData()), oaepOf(""),
         CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
        {"OAEP with SHA-256", C::decrypt, oaep(CKM_SHA256, CKG_MGF1_SHA1, 0, noSourceData()), oaepOf(""),
         CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
        {"OAEP with MGF1-SHA256", C::decrypt, oaep(CKM_SHA_1, CKG_MGF1_SHA256, 0, noSourceData()), oaepOf(""),
         CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
        {"OAEP parameter one byte short", C::decrypt,
         lengthChanged(oaep(CKM_SHA_1, CKG_MGF1_SHA1, 0, noSourceData()), -1), oaepOf(""),
         CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
        {"OAEP parameter missing", C::decrypt, withoutParameter(oaep(CKM_SHA_1, CKG_MGF1_SHA1, 0, noSourceData())),
         oaepOf(""), CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
        {"OAEP with another label", C::decrypt, oaep(CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, label("kelvo")),
         oaepOf("other"), CKR_OK, CKR_ENCRYPTED_DATA_INVALID, true, none},
        {"OAEP block whose first byte is not zero", C::decrypt, oaep(CKM_SHA_1, CKG_MGF1_SHA1, 0, noSourceData()),
         [=](const OpenSslRsa& key) { return oaepWithFirstByteOne(key, message); }, CKR_OK,
         CKR_ENCRYPTED_DATA_INVALID, true, none},

        // PKCS#1 v1.5 and raw decryption: the cipher text's length and value.
        {"PKCS#1 v1.5 decryption", C::decrypt, noParameter(CKM_RSA_PKCS),
         [=](const OpenSslRsa& key) { return key.encryptPkcs1(message); }, CKR_OK, CKR_OK, true,
         decryptsTo(message)},
        {"PKCS#1 v1.5 decryption of k - 1 bytes", C::decrypt, noParameter(CKM_RSA_PKCS), bytes(k - 1, 1), CKR_OK,
         CKR_DATA_LEN_RANGE, false, none},
        {"PKCS#1 v1.5 decryption of the modulus", C::decrypt, noParameter(CKM_RSA_PKCS), modulusOf, CKR_OK,
         CKR_ENCRYPTED_DATA_INVALID, false, none},
        {"raw decryption of the modulus", C::decrypt, noParameter(CKM_RSA_X_509), modulusOf, CKR_OK,
         CKR_ENCRYPTED_DATA_INVALID, false, none},
        {"PKCS#1 v1.5 decryption with a parameter", C::decrypt, lengthChanged(noParameter(CKM_RSA_PKCS), 4),
         bytes(k, 1), CKR_MECHANISM_PARAM_INVALID, CKR_OK, false, none},
    };
}

// Runs the table against the key; OpenSSL holds the same key.
inline void expectRsaParameterCases(RsaKeyUnderTest& key, const OpenSslRsa& openSsl)
{
    ASSERT_EQ(openSsl.size(), 256u) << "the cases are written for a key of 2048 bits";
    for (RsaParameterCase& c : rsaParameterCases()) {
        SCOPED_TRACE(c.name);
        CK_MECHANISM mechanism = c.mechanism.get();
        Bytes data = c.data(openSsl);
        const long operationsBefore = key.privateOperations();
        const bool signing = c.call == RsaCall::sign;
        CK_RV rv = signing ? key.signInit(&mechanism) : key.decryptInit(&mechanism);
        EXPECT_EQ(rv, c.init);
        Bytes result;
        if (rv == CKR_OK) {
            auto call = [&](CK_BYTE* out, CK_ULONG* outLen) {
                return signing ? key.sign(data.data(), data.size(), out, outLen)
                               : key.decrypt(data.data(), data.size(), out, outLen);
            };
            CK_ULONG length = 0;
            rv = call(nullptr, &length);
            if (rv == CKR_OK) {
                result.resize(length);
                rv = call(result.data(), &length);
                result.resize(rv == CKR_OK ? length : 0);
            }
            EXPECT_EQ(rv, c.answer);
        }
        if (rv == CKR_OK && c.check) {
            EXPECT_TRUE(c.check(openSsl, data, result));
        }
        if (!c.reachesTheKey && operationsBefore >= 0) {
            EXPECT_EQ(key.privateOperations(), operationsBefore) << "refused before the private-key operation";
        }
    }
}

// Zero bytes in any amount at little cost: one small zero file mapped over and over, so that the bytes stay
// in the cache and a page fault maps many pages at once.
class ZeroBytes {
public:
    explicit ZeroBytes(std::size_t length) : length_((length + kView - 1) / kView * kView)
    {
        const int file = memfd_create("zeros", MFD_CLOEXEC);
        void* reserved = mmap(nullptr, length_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        bool mapped = file >= 0 && ftruncate(file, kView) == 0 && reserved != MAP_FAILED;
        for (std::size_t at = 0; mapped && at < length_; at += kView)
            mapped = mmap(static_cast<char*>(reserved) + at, kView, PROT_READ, MAP_SHARED | MAP_FIXED, file, 0) !=
                     MAP_FAILED;
        if (file >= 0)
            close(file);
        if (reserved != MAP_FAILED)
            bytes_ = static_cast<CK_BYTE*>(reserved);
        if (!mapped)
            ADD_FAILURE() << "cannot map " << length_ << " zero bytes";
    }
    ~ZeroBytes()
    {
        if (bytes_ != nullptr)
            munmap(bytes_, length_);
    }
    ZeroBytes(const ZeroBytes&) = delete;
    ZeroBytes& operator=(const ZeroBytes&) = delete;
    CK_BYTE* data() const { return bytes_; }

private:
    static constexpr std::size_t kView = 256 * 1024;
    std::size_t length_;
    CK_BYTE* bytes_ = nullptr;
};

// Hashed signing takes more than 4 GiB in one update: CK_ULONG is 64 bits wide, while the hashes take 32-bit
// lengths, so the data go in in pieces. The digest of the zero bytes was computed once with OpenSSL.
inline void expectSigningOver4GiB(RsaKeyUnderTest& key, const OpenSslRsa& openSsl)
{
    constexpr CK_ULONG kLength = (CK_ULONG{1} << 32) + 1;
    const Bytes digest = {0xE7, 0xD7, 0x47, 0xB7, 0x5F, 0x76, 0xE0, 0xE4, 0x1E, 0x83,
                          0xB7, 0x5B, 0xCE, 0x46, 0x42, 0x81, 0x61, 0x36, 0x30, 0x4F};
    const ZeroBytes zeros(kLength);
    ASSERT_NE(zeros.data(), nullptr);
    CK_MECHANISM sha1{CKM_SHA1_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(key.signInit(&sha1), CKR_OK);
    EXPECT_EQ(key.signUpdate(zeros.data(), kLength), CKR_OK);
    Bytes signature(openSsl.size());
    CK_ULONG length = signature.size();
    ASSERT_EQ(key.signFinal(signature.data(), &length), CKR_OK);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(openSsl.get(), nullptr);
    EVP_PKEY_verify_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
    EXPECT_EQ(EVP_PKEY_verify(ctx, signature.data(), length, digest.data(), digest.size()), 1);
    EVP_PKEY_CTX_free(ctx);
}

} // namespace testp11
