// Threads of a host signing through the stand-in RSA program while another rewrites the certificate store
// and others find objects and read their attributes: the refresh replaces and retires objects under
// running operations, and nobody waits for a program run that is not its own.
#include <atomic>
#include <thread>

#include "CertTokenFixture.h"

namespace {

using certtoken::CertTokenFixture;
using testp11::Bytes;

constexpr int kSigners = 3;
constexpr int kRounds = 8;

class CertTokenThreads : public CertTokenFixture {
protected:
    CK_SESSION_HANDLE openSession()
    {
        CK_SESSION_HANDLE s = 0;
        EXPECT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &s), CKR_OK);
        return s;
    }
    std::vector<CK_OBJECT_HANDLE> privateKeys(CK_SESSION_HANDLE s)
    {
        CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
        return find({{CKA_CLASS, &keyClass, sizeof keyClass}}, s);
    }
};

TEST_F(CertTokenThreads, SigningWhileTheStoreChanges)
{
    addUser(userCertificate());
    // A second certificate of the same key comes and goes.
    testcerts::CertSpec spec;
    spec.key = certtoken::environment().key;
    spec.subject = {testcerts::utf8("CN", "Skiftende")};
    const ByteArray changing = testcerts::makeCertificate(spec);

    std::atomic<bool> done{false};
    std::atomic<int> signatures{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kSigners; ++i) {
        threads.emplace_back([&, i] {
            const CK_SESSION_HANDLE s = openSession();
            for (int round = 0; round < kRounds; ++round) {
                for (CK_OBJECT_HANDLE key : privateKeys(s)) {
                    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
                    CK_BYTE data[] = {static_cast<CK_BYTE>(i), static_cast<CK_BYTE>(round)};
                    CK_BYTE signature[256];
                    CK_ULONG length = sizeof signature;
                    CK_RV rv = p11->C_SignInit(s, &mechanism, key);
                    if (rv == CKR_OK)
                        rv = p11->C_Sign(s, data, sizeof data, signature, &length);
                    if (rv == CKR_OK)
                        ++signatures;
                    else if (rv != CKR_KEY_HANDLE_INVALID && rv != CKR_OBJECT_HANDLE_INVALID)
                        ++unexpected; // only a key that left the store may be gone
                }
            }
            p11->C_CloseSession(s);
        });
    }
    threads.emplace_back([&] {
        const CK_SESSION_HANDLE s = openSession();
        while (!done) {
            for (CK_OBJECT_HANDLE h : find({}, s)) {
                CK_BYTE label[256];
                CK_ATTRIBUTE read{CKA_LABEL, label, sizeof label};
                const CK_RV rv = p11->C_GetAttributeValue(s, h, &read, 1);
                if (rv != CKR_OK && rv != CKR_OBJECT_HANDLE_INVALID)
                    ++unexpected;
            }
        }
        p11->C_CloseSession(s);
    });
    std::thread store([&] {
        for (int round = 0; !done; ++round) {
            const std::string path = addUser(changing, "u");
            const std::string root = addRoot(caCertificate("Rod " + std::to_string(round)));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::remove(path.c_str());
            std::remove(root.c_str());
        }
    });
    for (int i = 0; i < kSigners; ++i)
        threads[i].join();
    done = true;
    threads.back().join();
    store.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GE(signatures.load(), kSigners * kRounds); // the stable key signed every round
}

} // namespace
