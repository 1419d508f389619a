// Private-key operations through the module and the stand-in RSA program: signatures that OpenSSL verifies,
// decryption of what OpenSSL encrypted, the program's arguments and answers, the result cache, and the
// checks that answer before anybody is asked to sign in.
#include <fcntl.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "../framework/RsaParameterCases.h"
#include "CertTokenFixture.h"
#include "support/JoiningThread.h"
#include "support/OpenDescriptors.h"

namespace {

using certtoken::UserKeyFixture;
using testp11::Bytes;
namespace fs = std::filesystem;

Bytes randomBytes(size_t n)
{
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

std::string upperHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Takes the stand-in away from beside the module for as long as it lives.
class ProgramAway {
public:
    ProgramAway() { fs::rename(program_, program_ + ".away"); }
    ~ProgramAway() { fs::rename(program_ + ".away", program_); }
    ProgramAway(const ProgramAway&) = delete;
    ProgramAway& operator=(const ProgramAway&) = delete;

private:
    const std::string program_ = certtoken::environment().moduleDir + "/KelvoPerformRsa";
};

class PrivateKey : public UserKeyFixture {
protected:
    // A whole signature: the size query, then the call with a buffer of that size.
    CK_RV sign(CK_MECHANISM mechanism, const Bytes& data, Bytes* signature)
    {
        CK_RV rv = p11->C_SignInit(session, &mechanism, key);
        if (rv != CKR_OK)
            return rv;
        CK_ULONG length = 0;
        rv = p11->C_Sign(session, const_cast<CK_BYTE*>(data.data()), data.size(), nullptr, &length);
        if (rv != CKR_OK)
            return rv;
        signature->resize(length);
        rv = p11->C_Sign(session, const_cast<CK_BYTE*>(data.data()), data.size(), signature->data(), &length);
        signature->resize(length);
        return rv;
    }
    // A raw signature over a fresh block, with the stand-in in the mode: below the modulus, and never a cached
    // request, so the program runs every time.
    CK_RV signFreshBlock(const char* mode, Bytes* block = nullptr, Bytes* signature = nullptr)
    {
        setenv("TORVI_FAKE_RSA_MODE", mode, 1);
        Bytes data = randomBytes(256);
        data[0] = 0x01;
        Bytes result;
        const CK_RV rv = sign({CKM_RSA_X_509, nullptr, 0}, data, &result);
        if (block != nullptr)
            *block = data;
        if (signature != nullptr)
            *signature = result;
        return rv;
    }
    CK_RV decrypt(CK_MECHANISM mechanism, const Bytes& cipher, Bytes* plain, CK_ULONG room = 256)
    {
        CK_RV rv = p11->C_DecryptInit(session, &mechanism, key);
        if (rv != CKR_OK)
            return rv;
        plain->resize(room);
        CK_ULONG length = room;
        rv = p11->C_Decrypt(session, const_cast<CK_BYTE*>(cipher.data()), cipher.size(), plain->data(), &length);
        plain->resize(rv == CKR_OK ? length : 0);
        return rv;
    }
};

TEST_F(PrivateKey, SignaturesVerifyWithOpenSsl)
{
    const Bytes data = randomBytes(100);
    Bytes signature;
    ASSERT_EQ(sign({CKM_SHA256_RSA_PKCS, nullptr, 0}, data, &signature), CKR_OK);
    EXPECT_EQ(signature.size(), 256u);
    EXPECT_TRUE(verify(data, signature, RSA_PKCS1_PADDING, EVP_sha256()));

    CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
    ASSERT_EQ(sign({CKM_SHA256_RSA_PKCS_PSS, &pss, sizeof pss}, data, &signature), CKR_OK);
    EXPECT_TRUE(verify(data, signature, RSA_PKCS1_PSS_PADDING, EVP_sha256()));

    // Hashed by the caller: PSS over a SHA-512 hash, PKCS#1 v1.5 over a DigestInfo.
    Bytes hash(SHA512_DIGEST_LENGTH);
    SHA512(data.data(), data.size(), hash.data());
    CK_RSA_PKCS_PSS_PARAMS pss512{CKM_SHA512, CKG_MGF1_SHA1, 20};
    ASSERT_EQ(sign({CKM_RSA_PKCS_PSS, &pss512, sizeof pss512}, hash, &signature), CKR_OK);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(certtoken::environment().key.get(), nullptr);
    EVP_PKEY_verify_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha512());
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1());
    EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, 20);
    EXPECT_EQ(EVP_PKEY_verify(ctx, signature.data(), signature.size(), hash.data(), hash.size()), 1);
    EVP_PKEY_CTX_free(ctx);

    // Multi-part: the same signature as one part (PKCS#1 v1.5 is deterministic).
    Bytes whole;
    ASSERT_EQ(sign({CKM_SHA1_RSA_PKCS, nullptr, 0}, data, &whole), CKR_OK);
    CK_MECHANISM sha1{CKM_SHA1_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(p11->C_SignInit(session, &sha1, key), CKR_OK);
    ASSERT_EQ(p11->C_SignUpdate(session, const_cast<CK_BYTE*>(data.data()), 40), CKR_OK);
    ASSERT_EQ(p11->C_SignUpdate(session, const_cast<CK_BYTE*>(data.data()) + 40, 60), CKR_OK);
    Bytes parts(256);
    CK_ULONG length = 256;
    ASSERT_EQ(p11->C_SignFinal(session, parts.data(), &length), CKR_OK);
    EXPECT_EQ(parts, whole);
    EXPECT_TRUE(verify(data, whole, RSA_PKCS1_PADDING, EVP_sha1()));
}

TEST_F(PrivateKey, TheProgramReceivesTheBlockAndTheArguments)
{
    // SHA-256 with PKCS#1 v1.5: the size query runs nothing; the signature runs the program once, with
    // the block 00 01 FF.. 00 DigestInfo(SHA-256(data)).
    const Bytes data = {'a', 'b', 'c'};
    Bytes signature;
    ASSERT_EQ(sign({CKM_SHA256_RSA_PKCS, nullptr, 0}, data, &signature), CKR_OK);
    const std::vector<std::string> lines = runs();
    ASSERT_EQ(lines.size(), 1u);
    const std::string id = upperHex(certtoken::bytesOf(Sha256::Hash(userCertificate())));
    const std::string digestInfo = "3031300D060960864801650304020105000420"
                                   "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    const std::string block = "0001" + std::string(2 * (256 - 3 - 51), 'F') + "00" + digestInfo;
    EXPECT_EQ(lines[0], "|" + id + "|" + block); // the empty user name is an empty argument
    // The directory's quotes and substitutions reached no shell.
    for (const char* name : {"pwned", "pwned2"}) {
        EXPECT_FALSE(std::filesystem::exists(name));
        EXPECT_FALSE(std::filesystem::exists(std::string(getenv("HOME")) + "/" + name));
    }
    EXPECT_TRUE(verify(data, signature, RSA_PKCS1_PADDING, EVP_sha256()));
}

TEST_F(PrivateKey, UserNameTravelsAsUtf16Hexadecimal)
{
    std::filesystem::remove_all(home + "/.kelvo/user_certificates");
    std::filesystem::create_directories(home + "/.kelvo/user_certificates");
    addUser(userCertificate(), "abc");
    key = findOne(CKO_PRIVATE_KEY);
    Bytes signature;
    ASSERT_EQ(sign({CKM_RSA_PKCS, nullptr, 0}, {1, 2, 3}, &signature), CKR_OK);
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].substr(0, 13), "006100620063|");
}

// Each behaviour of the program, and what the caller gets.
TEST_F(PrivateKey, ProgramBehaviourDecidesTheResult)
{
    struct Case {
        const char* mode;
        CK_RV expected;
    };
    const Case cases[] = {
        {"answer", CKR_OK},
        {"lower", CKR_OK},                      // letter case is not part of the answer
        {"ff", CKR_FUNCTION_CANCELED},          // the error answer, whose text holds "00"
        {"nothing", CKR_FUNCTION_CANCELED},
        {"odd", CKR_FUNCTION_CANCELED},         // an odd number of digits
        {"short", CKR_FUNCTION_CANCELED},       // one byte short of the modulus length
        {"trailing", CKR_FUNCTION_CANCELED},    // anything after the digits
        {"overlong", CKR_FUNCTION_CANCELED},    // more output than any answer: not an answer either
        {"kill", CKR_DEVICE_ERROR},             // ended by a signal
    };
    for (const Case& c : cases) {
        Bytes data;
        Bytes signature;
        EXPECT_EQ(signFreshBlock(c.mode, &data, &signature), c.expected) << c.mode;
        if (c.expected == CKR_OK) {
            EXPECT_EQ(publicRaw(signature), data) << c.mode;
        }
    }
    EXPECT_EQ(runs().size(), std::size(cases));

    // A missing program is a cancel too.
    unsetenv("TORVI_FAKE_RSA_MODE");
    const ProgramAway away;
    Bytes signature;
    EXPECT_EQ(sign({CKM_RSA_X_509, nullptr, 0}, randomBytes(200), &signature), CKR_FUNCTION_CANCELED);
}

// A host signs all day: no signature leaves a descriptor open in it, however its program ends.
TEST_F(PrivateKey, SignaturesLeaveNoDescriptorOpen)
{
    // What a first signature opens for the library's lifetime is open before the count.
    ASSERT_EQ(signFreshBlock("answer"), CKR_OK);
    const std::map<int, std::string> before = testsupport::openDescriptors();

    struct Case {
        const char* mode;
        CK_RV expected;
    };
    const Case cases[] = {
        {"answer", CKR_OK},
        {"ff", CKR_FUNCTION_CANCELED},       // the program's error answer
        {"kill", CKR_DEVICE_ERROR},          // the program crashed
        {"overlong", CKR_FUNCTION_CANCELED}, // more output than any answer
    };
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases)
            EXPECT_EQ(signFreshBlock(c.mode), c.expected) << c.mode;
        const ProgramAway away;
        EXPECT_EQ(signFreshBlock("answer"), CKR_FUNCTION_CANCELED) << "without the program";
    }
    EXPECT_EQ(testsupport::openDescriptors(), before) << "descriptors before the signatures and after them";
}

// The program gets none of the host's descriptors, whatever the host left open: its standard input and
// error are /dev/null, its standard output the pipe of its answer.
TEST_F(PrivateKey, TheProgramStartsWithOnlyItsThreeStandardDescriptors)
{
    const std::string list = certtoken::environmentDirectory().file("descriptors");
    setenv("TORVI_FAKE_RSA_FDS", list.c_str(), 1);
    const int inherited = open("/dev/zero", O_RDONLY); // no close-on-exec, as careless hosts open files
    int hostPipe[2];
    ASSERT_EQ(pipe(hostPipe), 0);
    Bytes signature;
    const CK_RV rv = sign({CKM_RSA_PKCS, nullptr, 0}, {7, 7, 7}, &signature);
    close(inherited);
    close(hostPipe[0]);
    close(hostPipe[1]);
    unsetenv("TORVI_FAKE_RSA_FDS");
    ASSERT_EQ(rv, CKR_OK);

    std::ifstream in(list);
    std::map<int, std::string> open;
    int fd;
    std::string target;
    while (in >> fd >> target)
        open[fd] = target;
    ASSERT_EQ(open.size(), 3u) << "0: " << open[0] << ", 3: " << open[3];
    EXPECT_EQ(open[0], "/dev/null");
    EXPECT_EQ(open[1].rfind("pipe:", 0), 0u) << open[1];
    EXPECT_EQ(open[2], "/dev/null");
}

TEST_F(PrivateKey, ChecksAnswerBeforeTheProgramRuns)
{
    Bytes out(256);
    CK_ULONG length = 255;
    CK_MECHANISM pkcs{CKM_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(p11->C_SignInit(session, &pkcs, key), CKR_OK);
    CK_BYTE data[245] = {1};
    EXPECT_EQ(p11->C_Sign(session, data, sizeof data, out.data(), &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(p11->C_Sign(session, data, 246, out.data(), &length), CKR_DATA_LEN_RANGE);

    // Parameters are checked at the Init.
    CK_RSA_PKCS_PSS_PARAMS wrongHash{CKM_SHA_1, CKG_MGF1_SHA1, 20};
    CK_MECHANISM sha256Pss{CKM_SHA256_RSA_PKCS_PSS, &wrongHash, sizeof wrongHash};
    EXPECT_EQ(p11->C_SignInit(session, &sha256Pss, key), CKR_MECHANISM_PARAM_INVALID);
    CK_BYTE sixteen[16] = {};
    CK_MECHANISM badLength{CKM_RSA_PKCS_PSS, sixteen, sizeof sixteen};
    EXPECT_EQ(p11->C_SignInit(session, &badLength, key), CKR_MECHANISM_PARAM_INVALID);
    CK_RSA_PKCS_OAEP_PARAMS sha256Oaep{CKM_SHA256, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, nullptr, 0};
    CK_MECHANISM oaep{CKM_RSA_PKCS_OAEP, &sha256Oaep, sizeof sha256Oaep};
    EXPECT_EQ(p11->C_DecryptInit(session, &oaep, key), CKR_MECHANISM_PARAM_INVALID);
    EXPECT_EQ(p11->C_SignRecoverInit(session, &pkcs, key), CKR_MECHANISM_INVALID);
    CK_MECHANISM md5{CKM_MD5_RSA_PKCS, nullptr, 0};
    EXPECT_EQ(p11->C_SignInit(session, &md5, key), CKR_MECHANISM_INVALID);

    // A cipher text of k - 1 bytes, and raw input not below the modulus.
    Bytes plain;
    EXPECT_EQ(decrypt(pkcs, Bytes(255, 1), &plain), CKR_DATA_LEN_RANGE);
    CK_MECHANISM raw{CKM_RSA_X_509, nullptr, 0};
    EXPECT_EQ(decrypt(raw, Bytes(256, 0xFF), &plain), CKR_ENCRYPTED_DATA_INVALID);
    EXPECT_TRUE(runs().empty());
}

TEST_F(PrivateKey, DecryptsWhatOpenSslEncrypted)
{
    const Bytes secret = randomBytes(32);
    auto encrypt = [&](int padding, const Bytes& label) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(certtoken::environment().key.get(), nullptr);
        EVP_PKEY_encrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
        if (!label.empty())
            EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, OPENSSL_memdup(label.data(), label.size()),
                                             static_cast<int>(label.size()));
        size_t length = 256;
        Bytes out(length);
        EVP_PKEY_encrypt(ctx, out.data(), &length, secret.data(), secret.size());
        EVP_PKEY_CTX_free(ctx);
        return out;
    };
    Bytes plain;
    ASSERT_EQ(decrypt({CKM_RSA_PKCS, nullptr, 0}, encrypt(RSA_PKCS1_PADDING, {}), &plain), CKR_OK);
    EXPECT_EQ(plain, secret);

    // OAEP with the label as source data, and with source 0 and no label (the empty label).
    Bytes label = {'k', 'e', 'l', 'v', 'o'};
    CK_RSA_PKCS_OAEP_PARAMS withLabel{CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, label.data(), label.size()};
    ASSERT_EQ(decrypt({CKM_RSA_PKCS_OAEP, &withLabel, sizeof withLabel}, encrypt(RSA_PKCS1_OAEP_PADDING, label),
                      &plain),
              CKR_OK);
    EXPECT_EQ(plain, secret);
    CK_RSA_PKCS_OAEP_PARAMS noSource{CKM_SHA_1, CKG_MGF1_SHA1, 0, nullptr, 0};
    const Bytes oaepCipher = encrypt(RSA_PKCS1_OAEP_PADDING, {});
    ASSERT_EQ(decrypt({CKM_RSA_PKCS_OAEP, &noSource, sizeof noSource}, oaepCipher, &plain), CKR_OK);
    EXPECT_EQ(plain, secret);
    // The wrong label: the block is refused.
    ASSERT_EQ(decrypt({CKM_RSA_PKCS_OAEP, &withLabel, sizeof withLabel}, oaepCipher, &plain),
              CKR_ENCRYPTED_DATA_INVALID);
    EXPECT_EQ(runs().size(), 3u); // the last came from the cache: same key, same cipher text
}

TEST_F(PrivateKey, CacheSparesTheSecondRun)
{
    const Bytes secret = randomBytes(48);
    Bytes block(256, 0);
    block[1] = 2;
    for (size_t i = 2; i < 256 - 49; ++i)
        block[i] = 0x5A;
    std::copy(secret.begin(), secret.end(), block.end() - 48);
    const Bytes cipher = publicRaw(block);
    CK_MECHANISM pkcs{CKM_RSA_PKCS, nullptr, 0};
    // A buffer too small for the plaintext: the program runs, the caller learns the length; the retry and
    // an identical request later come from the cache.
    Bytes plain;
    EXPECT_EQ(decrypt(pkcs, cipher, &plain, 10), CKR_BUFFER_TOO_SMALL);
    plain.resize(48);
    CK_ULONG length = 48;
    EXPECT_EQ(p11->C_Decrypt(session, const_cast<CK_BYTE*>(cipher.data()), cipher.size(), plain.data(), &length),
              CKR_OK);
    EXPECT_EQ(plain, secret);
    EXPECT_EQ(decrypt(pkcs, cipher, &plain), CKR_OK);
    EXPECT_EQ(runs().size(), 1u);
    // Another request replaces the entry; the first one then runs again.
    Bytes signature;
    ASSERT_EQ(sign(pkcs, {9}, &signature), CKR_OK);
    ASSERT_EQ(sign(pkcs, {9}, &signature), CKR_OK);
    EXPECT_EQ(runs().size(), 2u);
    EXPECT_EQ(decrypt(pkcs, cipher, &plain), CKR_OK);
    EXPECT_EQ(runs().size(), 3u);
}

// Two certificates of one key: the same block signed with the second is a request of its own, which the
// program runs (and signs in) for that certificate, never the first one's cached result.
TEST_F(PrivateKey, CacheAnswersOnlyTheCertificateItRanFor)
{
    testcerts::CertSpec spec;
    spec.subject = {testcerts::utf8("CN", "Test Bruger"), testcerts::utf8("O", "Kelvo Test")};
    spec.key = certtoken::environment().key;
    spec.serialHex = "8002";
    const ByteArray second = testcerts::makeCertificate(spec);
    addUser(second, "bo");
    const Bytes secondId = certtoken::bytesOf(Sha256::Hash(second));
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    const std::vector<CK_OBJECT_HANDLE> keys =
        find({{CKA_CLASS, &privateClass, sizeof privateClass},
              {CKA_ID, const_cast<CK_BYTE*>(secondId.data()), secondId.size()}});
    ASSERT_EQ(keys.size(), 1u);
    const CK_OBJECT_HANDLE first = key;

    const CK_MECHANISM pkcs{CKM_RSA_PKCS, nullptr, 0};
    Bytes firstSignature, secondSignature;
    ASSERT_EQ(sign(pkcs, {1, 2, 3}, &firstSignature), CKR_OK);
    key = keys[0];
    ASSERT_EQ(sign(pkcs, {1, 2, 3}, &secondSignature), CKR_OK);
    EXPECT_EQ(secondSignature, firstSignature) << "one key, one signature";
    ASSERT_EQ(runs().size(), 2u) << "the second certificate's request came from the cache";
    EXPECT_EQ(runs()[1].substr(0, 74), "0062006F|" + upperHex(secondId) + "|");
    // Back to the first: the entry is now the second's, so the program runs again.
    key = first;
    ASSERT_EQ(sign(pkcs, {1, 2, 3}, &firstSignature), CKR_OK);
    EXPECT_EQ(runs().size(), 3u);
}

TEST_F(PrivateKey, UnwrapsIntoASecretKey)
{
    const Bytes value = randomBytes(256);
    Bytes below = value;
    below[0] = 0x00;
    const Bytes wrapped = publicRaw(below);
    CK_OBJECT_CLASS secretClass = CKO_SECRET_KEY;
    CK_KEY_TYPE aes = CKK_AES;
    CK_ULONG sixteen = 16;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &secretClass, sizeof secretClass}, {CKA_KEY_TYPE, &aes, sizeof aes},
                            {CKA_VALUE_LEN, &sixteen, sizeof sixteen},   {CKA_SENSITIVE, &no, sizeof no},
                            {CKA_EXTRACTABLE, &yes, sizeof yes}};
    CK_MECHANISM raw{CKM_RSA_X_509, nullptr, 0};
    CK_OBJECT_HANDLE unwrapped = 0;
    ASSERT_EQ(p11->C_UnwrapKey(session, &raw, key, const_cast<CK_BYTE*>(wrapped.data()), wrapped.size(), templ, 5,
                               &unwrapped),
              CKR_OK);
    EXPECT_EQ(attribute(unwrapped, CKA_VALUE), Bytes(below.end() - 16, below.end()));
    EXPECT_EQ(runs().size(), 1u);
}

// The server-held key through the module, counting the stand-in's runs.
class ServerHeldKey : public testp11::RsaKeyUnderTest {
public:
    ServerHeldKey(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                  std::function<long()> runs)
        : p11_(p11), session_(session), key_(key), runs_(std::move(runs))
    {
    }
    CK_RV signInit(CK_MECHANISM* mechanism) override { return p11_->C_SignInit(session_, mechanism, key_); }
    CK_RV sign(CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen) override
    {
        return p11_->C_Sign(session_, in, inLen, out, outLen);
    }
    CK_RV signUpdate(CK_BYTE* in, CK_ULONG inLen) override { return p11_->C_SignUpdate(session_, in, inLen); }
    CK_RV signFinal(CK_BYTE* out, CK_ULONG* outLen) override { return p11_->C_SignFinal(session_, out, outLen); }
    CK_RV decryptInit(CK_MECHANISM* mechanism) override { return p11_->C_DecryptInit(session_, mechanism, key_); }
    CK_RV decrypt(CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out, CK_ULONG* outLen) override
    {
        return p11_->C_Decrypt(session_, in, inLen, out, outLen);
    }
    long privateOperations() override { return runs_(); }

private:
    CK_FUNCTION_LIST* p11_;
    CK_SESSION_HANDLE session_;
    CK_OBJECT_HANDLE key_;
    std::function<long()> runs_;
};

TEST_F(PrivateKey, TheTableOfBothKeyClasses)
{
    ServerHeldKey held(p11, session, key, [] { return static_cast<long>(runs().size()); });
    testp11::expectRsaParameterCases(held, testp11::OpenSslRsa(certtoken::environment().key));
}

TEST_F(PrivateKey, SignsUpdatesOver4GiB)
{
    ServerHeldKey held(p11, session, key, [] { return static_cast<long>(runs().size()); });
    testp11::expectSigningOver4GiB(held, testp11::OpenSslRsa(certtoken::environment().key));
    EXPECT_EQ(runs().size(), 1u);
}

// While the program waits for one session's user, other sessions find objects and read attributes.
TEST_F(PrivateKey, OtherSessionsGoOnWhileTheProgramRuns)
{
    setenv("TORVI_FAKE_RSA_MODE", "sleep", 1);
    setenv("TORVI_FAKE_RSA_SLEEP", "1500", 1);
    std::atomic<bool> signing{true};
    testsupport::JoiningThread signer([&] {
        Bytes signature;
        EXPECT_EQ(sign({CKM_RSA_PKCS, nullptr, 0}, {4, 5, 6}, &signature), CKR_OK);
        signing = false;
    });
    while (runs().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CK_SESSION_HANDLE other = 0;
    ASSERT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &other), CKR_OK);
    const std::vector<CK_OBJECT_HANDLE> found = find({}, other);
    EXPECT_EQ(found.size(), 3u);
    CK_BYTE label[256];
    CK_ATTRIBUTE read{CKA_LABEL, label, sizeof label};
    EXPECT_EQ(p11->C_GetAttributeValue(other, key, &read, 1), CKR_OK);
    EXPECT_TRUE(signing.load()) << "the other session waited for the program";
    signer.join();
}

} // namespace
