#pragma once
// The module as installed, with the stand-in RSA program beside it, in a directory whose name holds quotes,
// blanks and shell substitutions: a copy of the module and of the stand-in go there, and this process
// loads that copy. The stand-in computes with a test key; the tests put certificates of that key in the
// store of the process's own HOME.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../framework/OpenSslRsa.h"
#include "certificates/TestCertificates.h"
#include "crypto/hashers/Sha256.h"
#include "pkcs11/framework/pkcs11.h"
#include "support/TempDir.h"

namespace certtoken {

using testp11::Bytes;
namespace fs = std::filesystem;

// Quotes, blanks, a command substitution in both forms: a shell reading the path would run them.
inline const char* kOddDirectoryName = "mod 'q' \"d\" $(touch pwned) `touch pwned2` dir";

// The folder of the module's copy, the key and the log. The environment stays loaded for the whole process,
// but its folder is removed when the process ends: every test runs in a process of its own.
inline testsupport::TempDir& environmentDirectory()
{
    static testsupport::TempDir directory{"torvi-certtoken"};
    return directory;
}

struct Environment {
    Environment()
    {
        moduleDir = directory.path() + "/" + kOddDirectoryName;
        fs::create_directories(moduleDir);
        fs::copy_file(TORVI_PKCS11_MODULE, moduleDir + "/libTorvi_PKCS11.so");
        fs::copy_file(TORVI_FAKE_PERFORM_RSA, moduleDir + "/KelvoPerformRsa");
        keyFile = directory.file("key.pem");
        FILE* file = std::fopen(keyFile.c_str(), "w");
        PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(file);
        logFile = directory.file("runs.log");
        setenv("TORVI_FAKE_RSA_KEY", keyFile.c_str(), 1);
        setenv("TORVI_FAKE_RSA_LOG", logFile.c_str(), 1);
        handle = dlopen((moduleDir + "/libTorvi_PKCS11.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto get = handle ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList")) : nullptr;
        if (get != nullptr)
            get(&p11);
    }

    testsupport::TempDir& directory = environmentDirectory();
    std::string moduleDir;
    std::string keyFile;
    std::string logFile;
    testcerts::Key key = testcerts::rsaKey(2048);
    void* handle = nullptr;
    CK_FUNCTION_LIST* p11 = nullptr;
};

inline Environment& environment()
{
    static Environment* env = new Environment; // kept loaded for the whole process, as hosts do
    return *env;
}

// C_Initialize's arguments for the module's own locking.
inline CK_C_INITIALIZE_ARGS osLocking()
{
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    return args;
}

inline Bytes bytesOf(const ByteArray& b) { return Bytes(b.data(), b.data() + b.size()); }

inline std::string lowerHex(const ByteArray& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += digits[bytes.data()[i] >> 4];
        text += digits[bytes.data()[i] & 15];
    }
    return text;
}

class CertTokenFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        p11 = environment().p11;
        ASSERT_NE(p11, nullptr) << dlerror();
        home = std::getenv("HOME");
        fs::remove_all(home + "/.kelvo");
        for (const char* dir : {"user_certificates", "intermediate_certificates", "root_certificates"})
            fs::create_directories(home + "/.kelvo/" + dir);
        unsetenv("TORVI_FAKE_RSA_MODE");
        std::ofstream(environment().logFile, std::ios::trunc).close();
        CK_C_INITIALIZE_ARGS args = osLocking();
        ASSERT_EQ(p11->C_Initialize(&args), CKR_OK);
        ASSERT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    }
    void TearDown() override { p11->C_Finalize(nullptr); }

    // A certificate of the stand-in's key (made once per process).
    static const ByteArray& userCertificate()
    {
        static const ByteArray der = [] {
            testcerts::CertSpec spec;
            spec.subject = {testcerts::utf8("CN", "Test Bruger"), testcerts::utf8("O", "Kelvo Test")};
            spec.key = environment().key;
            spec.serialHex = "8001";
            return testcerts::makeCertificate(spec);
        }();
        return der;
    }
    static ByteArray caCertificate(const std::string& name)
    {
        testcerts::CertSpec spec;
        spec.subject = {testcerts::utf8("CN", name)};
        spec.ca = true;
        return testcerts::makeCertificate(spec);
    }

    std::string addUser(const ByteArray& der, const std::string& userName = "")
    {
        return write("user_certificates/" + userName + "_" + lowerHex(Sha256::Hash(der)) + ".cer", der);
    }
    std::string addIntermediate(const ByteArray& der)
    {
        return write("intermediate_certificates/" + lowerHex(Sha256::Hash(der)) + ".cer", der);
    }
    std::string addRoot(const ByteArray& der)
    {
        return write("root_certificates/" + lowerHex(Sha256::Hash(der)) + ".cer", der);
    }
    std::string write(const std::string& relative, const ByteArray& der)
    {
        const std::string path = home + "/.kelvo/" + relative;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(der.data()), der.size());
        return path;
    }

    std::vector<CK_OBJECT_HANDLE> find(std::vector<CK_ATTRIBUTE> templ = {}, CK_SESSION_HANDLE in = 0)
    {
        const CK_SESSION_HANDLE s = in ? in : session;
        std::vector<CK_OBJECT_HANDLE> all;
        EXPECT_EQ(p11->C_FindObjectsInit(s, templ.data(), templ.size()), CKR_OK);
        CK_OBJECT_HANDLE batch[8];
        CK_ULONG found = 0;
        do {
            EXPECT_EQ(p11->C_FindObjects(s, batch, 8, &found), CKR_OK);
            all.insert(all.end(), batch, batch + found);
        } while (found > 0);
        EXPECT_EQ(p11->C_FindObjectsFinal(s), CKR_OK);
        return all;
    }
    CK_OBJECT_HANDLE findOne(CK_OBJECT_CLASS objectClass)
    {
        const std::vector<CK_OBJECT_HANDLE> found = find({{CKA_CLASS, &objectClass, sizeof objectClass}});
        return found.size() == 1 ? found[0] : CK_OBJECT_HANDLE(0);
    }
    Bytes attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, CK_RV* rv = nullptr)
    {
        CK_ATTRIBUTE a{type, nullptr, 0};
        CK_RV result = p11->C_GetAttributeValue(session, object, &a, 1);
        Bytes value;
        if (result == CKR_OK) {
            value.resize(a.ulValueLen);
            a.pValue = value.data();
            result = p11->C_GetAttributeValue(session, object, &a, 1);
        }
        if (rv != nullptr)
            *rv = result;
        return value;
    }
    CK_ULONG ulongAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
    {
        const Bytes value = attribute(object, type);
        CK_ULONG result = 0;
        if (value.size() == sizeof result)
            std::memcpy(&result, value.data(), sizeof result);
        return result;
    }

    // The stand-in's runs since the test began: one line of arguments each.
    static std::vector<std::string> runs()
    {
        std::ifstream in(environment().logFile);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static Bytes publicRaw(const Bytes& block)
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(environment().key.get(), nullptr);
        EVP_PKEY_encrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
        size_t length = 256;
        Bytes out(length);
        const bool ok = EVP_PKEY_encrypt(ctx, out.data(), &length, block.data(), block.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        out.resize(ok ? length : 0);
        return out;
    }

    CK_FUNCTION_LIST* p11 = nullptr;
    CK_SESSION_HANDLE session = 0;
    std::string home;
};

// The store holds the user certificate of the stand-in's key; `key` is its private key.
class UserKeyFixture : public CertTokenFixture {
protected:
    void SetUp() override
    {
        CertTokenFixture::SetUp();
        addUser(userCertificate());
        findKey();
    }

    // The private key found anew, as after a new C_Initialize.
    void findKey()
    {
        key = findOne(CKO_PRIVATE_KEY);
        ASSERT_NE(key, 0u);
    }

    // OpenSSL's verification of a signature over the data with the stand-in's key.
    static bool verify(const Bytes& data, const Bytes& signature, int padding, const EVP_MD* md)
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_PKEY_CTX* pctx = nullptr;
        EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, environment().key.get());
        EVP_PKEY_CTX_set_rsa_padding(pctx, padding);
        if (padding == RSA_PKCS1_PSS_PADDING)
            EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO);
        const bool ok = EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()) == 1;
        EVP_MD_CTX_free(ctx);
        return ok;
    }

    CK_OBJECT_HANDLE key = 0;
};

} // namespace certtoken
