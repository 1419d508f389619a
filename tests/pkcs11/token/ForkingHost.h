#pragma once
// A host process that forks, for the fork suites. The module's entry points are linked into the test program,
// so that a test reaches the module's call trace and its locks, and the stand-in RSA program lies beside the
// test program, where the module looks for KelvoPerformRsa. The process's HOME holds a store of one user
// certificate of the stand-in's key and one root certificate.
#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../framework/OpenSslRsa.h"
#include "certificates/TestCertificates.h"
#include "pkcs11/framework/pkcs11.h"
#include "support/TempDir.h"

namespace forkhost {

namespace fs = std::filesystem;
using Bytes = std::vector<CK_BYTE>;

// The objects of the store: the user certificate's private key, certificate and public key, and the root's
// certificate and trust object.
constexpr CK_ULONG kStoreObjects = 5;

inline void writeFile(const std::string& path, const ByteArray& der)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(der.data()), der.size());
}

// A certificate's file name in the store: the SHA-256 of its DER in lower-case hexadecimal. OpenSSL computes it,
// so that a test's first use of the module's code comes after the set-up.
inline std::string storedName(const ByteArray& der)
{
    std::string name;
    char digits[3];
    for (const CK_BYTE b : testp11::digestOf("SHA256", Bytes(der.data(), der.data() + der.size()))) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        name += digits;
    }
    return name + ".cer";
}

inline CK_C_INITIALIZE_ARGS osLocking()
{
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    return args;
}

// A find of every object with each one's class and label read: CKR_OK, or the first other code. An object
// that left the store after the find is passed over.
inline CK_RV findAndReadAll(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_ULONG* count)
{
    *count = 0;
    CK_RV rv = p11->C_FindObjectsInit(session, nullptr, 0);
    std::vector<CK_OBJECT_HANDLE> all;
    CK_OBJECT_HANDLE batch[8];
    CK_ULONG found = 0;
    while (rv == CKR_OK && (rv = p11->C_FindObjects(session, batch, 8, &found)) == CKR_OK && found > 0)
        all.insert(all.end(), batch, batch + found);
    const CK_RV final = p11->C_FindObjectsFinal(session);
    if (rv == CKR_OK)
        rv = final;
    for (CK_OBJECT_HANDLE object : all) {
        CK_OBJECT_CLASS objectClass = 0;
        CK_ATTRIBUTE lengths[] = {{CKA_CLASS, nullptr, 0}, {CKA_LABEL, nullptr, 0}};
        CK_RV read = rv == CKR_OK ? p11->C_GetAttributeValue(session, object, lengths, 2) : rv;
        Bytes label(read == CKR_OK ? lengths[1].ulValueLen : 0);
        CK_ATTRIBUTE values[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                                 {CKA_LABEL, label.data(), label.size()}};
        if (read == CKR_OK)
            read = p11->C_GetAttributeValue(session, object, values, 2);
        if (read != CKR_OBJECT_HANDLE_INVALID)
            rv = read;
    }
    *count = all.size();
    return rv;
}

// The one private key of the store, or 0.
inline CK_OBJECT_HANDLE findUserKey(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session)
{
    CK_OBJECT_CLASS privateKeyClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE privateKeys = {CKA_CLASS, &privateKeyClass, sizeof privateKeyClass};
    CK_OBJECT_HANDLE key = 0;
    CK_ULONG keys = 0;
    if (p11->C_FindObjectsInit(session, &privateKeys, 1) != CKR_OK)
        return 0;
    const CK_RV rv = p11->C_FindObjects(session, &key, 1, &keys);
    p11->C_FindObjectsFinal(session);
    return rv == CKR_OK && keys == 1 ? key : 0;
}

// A PKCS#1 v1.5 signature of the data with SHA-256: through the RSA program for a key of the store.
inline CK_RV signSha256(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                        const std::string& data, Bytes* signature)
{
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    signature->assign(512, 0);
    CK_ULONG length = signature->size();
    std::string bytes = data;
    CK_RV rv = p11->C_SignInit(session, &mechanism, key);
    if (rv == CKR_OK)
        rv = p11->C_Sign(session, reinterpret_cast<CK_BYTE*>(bytes.data()), bytes.size(), signature->data(), &length);
    signature->resize(rv == CKR_OK ? length : 0);
    return rv;
}

// The store and the stand-in's key and environment; the library is left uninitialised.
class ForkingHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(C_GetFunctionList(&p11), CKR_OK);
        home = std::getenv("HOME");
        fs::remove_all(home + "/.kelvo");
        for (const char* dir : {"user_certificates", "intermediate_certificates", "root_certificates"})
            fs::create_directories(home + "/.kelvo/" + dir);
        const std::string keyFile = work.file("key.pem");
        FILE* file = std::fopen(keyFile.c_str(), "w");
        ASSERT_NE(file, nullptr);
        PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(file);
        setenv("TORVI_FAKE_RSA_KEY", keyFile.c_str(), 1);
        setenv("TORVI_FAKE_RSA_LOG", runsLog.c_str(), 1);
        unsetenv("TORVI_FAKE_RSA_MODE");

        testcerts::CertSpec user;
        user.subject = {testcerts::utf8("CN", "Test Bruger")};
        user.key = key;
        user.serialHex = "8001";
        userDer = testcerts::makeCertificate(user);
        writeFile(userCertificatePath(""), userDer);
        const ByteArray rootDer = caCertificate("Rod");
        writeFile(home + "/.kelvo/root_certificates/" + storedName(rootDer), rootDer);
    }
    void TearDown() override { p11->C_Finalize(nullptr); }

    void initialize()
    {
        CK_C_INITIALIZE_ARGS args = osLocking();
        ASSERT_EQ(p11->C_Initialize(&args), CKR_OK);
    }

    static ByteArray caCertificate(const std::string& name)
    {
        testcerts::CertSpec spec;
        spec.subject = {testcerts::utf8("CN", name)};
        spec.ca = true;
        return testcerts::makeCertificate(spec);
    }

    // The user certificate's file when the store names the given user: the name goes before the '_'.
    std::string userCertificatePath(const std::string& userName) const
    {
        return home + "/.kelvo/user_certificates/" + userName + "_" + storedName(userDer);
    }

    CK_SESSION_HANDLE openSession()
    {
        CK_SESSION_HANDLE session = 0;
        EXPECT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
        return session;
    }

    // The stand-in's runs so far, one line of arguments each ('|' between them).
    std::vector<std::string> runs() const
    {
        std::ifstream in(runsLog);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    CK_FUNCTION_LIST* p11 = nullptr;
    std::string home;
    testsupport::TempDir work{"torvi-fork"};
    const std::string runsLog = work.file("runs.log");
    testcerts::Key key = testcerts::rsaKey(1024);
    ByteArray userDer;
};

} // namespace forkhost
