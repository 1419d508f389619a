/*
 * Tests CertificateSorter::sort on a root, intermediate and user certificate built once per suite
 * from OpenSSL keys. Each test passes sort a list of DER byte arrays, or of parsed certificates,
 * and then checks either that the result is in user–intermediate–root order or that a refusal
 * carries an exact runtime_error text. Refusals cover wrong counts, certificates that cannot fill
 * one of the three positions, and signatures that do not verify. The last test checks that
 * positions follow the chain's links even when a subject name repeats.
 */
#include "OpenSslKeys.h"
#include "ProtocolTestSupport.h"
#include "protocol/CertificateSorter.h"
#include "protocol/ProtocolExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

using protocoltest::makeCertificate;

// A three-level chain made with OpenSSL, and certificates that break it.
class Chains : public ::testing::Test {
protected:
    // Keys and certificates are made once for the whole suite. Releasing each unique pointer hands
    // ownership to the static fields, which TearDownTestSuite frees. strangerKey signs nothing
    // here; tests use it to make certificates whose signing key does not match their issuer.
    static void SetUpTestSuite()
    {
        rootKey = protocoltest::makeRsaKey(1024).release();
        intermediateKey = protocoltest::makeRsaKey(1024).release();
        userKey = protocoltest::makeRsaKey(1024).release();
        strangerKey = protocoltest::makeRsaKey(1024).release();
        // makeCertificate takes the subject name, the subject's key, the issuer name, the issuer's
        // key and a CA flag. The root is self-issued, with the same name and key on both sides.
        root = new ByteArray(makeCertificate("Test Root", rootKey, "Test Root", rootKey, true));
        intermediate = new ByteArray(makeCertificate("Test Intermediate", intermediateKey, "Test Root", rootKey, true));
        user = new ByteArray(makeCertificate("Anna Testesen", userKey, "Test Intermediate", intermediateKey, false));
    }
    static void TearDownTestSuite()
    {
        for (EVP_PKEY* key : {rootKey, intermediateKey, userKey, strangerKey})
            EVP_PKEY_free(key);
        delete root;
        delete intermediate;
        delete user;
    }

    static EVP_PKEY *rootKey, *intermediateKey, *userKey, *strangerKey;
    static ByteArray *root, *intermediate, *user;
};

EVP_PKEY *Chains::rootKey, *Chains::intermediateKey, *Chains::userKey, *Chains::strangerKey;
ByteArray *Chains::root, *Chains::intermediate, *Chains::user;

// Passes only when sort throws a runtime_error whose what() equals text exactly. A normal return
// is recorded as a failure, and an exception of another type escapes to gtest as an error.
void expectRefusal(const std::vector<ByteArray>& chain, const std::string& text)
{
    try {
        CertificateSorter::sort(chain);
        ADD_FAILURE() << "accepted; expected " << text;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(text, e.what());
    }
}

TEST_F(Chains, EveryOrderSortsToUserIntermediateRootWithTheCallersBytes)
{
    // next_permutation, starting from the sorted order 0,1,2, visits all 3! = 6 orders; the count
    // is checked at the end.
    std::array<int, 3> order = {0, 1, 2};
    const ByteArray* inUserFirst[] = {user, intermediate, root};
    int orders = 0;
    do {
        // The trace names which certificate sits at each input position; for example, "201" means
        // root, user, intermediate.
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        std::vector<ByteArray> input;
        for (int i : order)
            input.push_back(*inUserFirst[i]);
        const std::vector<ByteArray> sorted = CertificateSorter::sort(input);
        ASSERT_EQ(3u, sorted.size());
        EXPECT_TRUE(sorted[0] == *user);
        EXPECT_TRUE(sorted[1] == *intermediate);
        EXPECT_TRUE(sorted[2] == *root);

        // The same inputs are sorted again as parsed certificates to check that the
        // list-of-X509Certificate overload gives the same order, compared by subject.
        QList<X509Certificate> parsed;
        for (const ByteArray& der : input)
            parsed.append(X509Certificate::Parse(der));
        const QList<X509Certificate> sortedParsed = CertificateSorter::sort(parsed);
        EXPECT_TRUE(sortedParsed[0].subjectDer == X509Certificate::Parse(*user).subjectDer);
        EXPECT_TRUE(sortedParsed[2].subjectDer == X509Certificate::Parse(*root).subjectDer);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(6, orders);
}

TEST_F(Chains, RefusesChainsThatAreNotAThreeStepPath)
{
    // Counts of 0, 2 and 4 all give the same count refusal.
    expectRefusal({}, "The certificate list must contain 3 certificates.");
    expectRefusal({*user, *root}, "The certificate list must contain 3 certificates.");
    expectRefusal({*user, *intermediate, *root, *root}, "The certificate list must contain 3 certificates.");

    // Two CA certificates under the root and no end-entity certificate: nothing can take the user
    // position.
    const ByteArray secondIntermediate =
        makeCertificate("Other Intermediate", intermediateKey, "Test Root", rootKey, true);
    expectRefusal({*intermediate, secondIntermediate, *root}, "The certificate list must contain a user certificate.");

    // nonRoot names an issuer that is in no certificate of the list and is not self-issued, so no
    // root position can be filled.
    const ByteArray nonRoot = makeCertificate("Nobody", userKey, "Somebody", strangerKey, false);
    expectRefusal({*user, *intermediate, nonRoot}, "The certificate list must contain a root certificate.");

    // strayUser's issuer name matches no certificate in the list, even though the intermediate's
    // key signed it.
    const ByteArray strayUser = makeCertificate("Bo Testesen", userKey, "Other CA", intermediateKey, false);
    expectRefusal({strayUser, *intermediate, *root}, "The certificate list must contain a user certificate.");

    // otherRoot is self-issued but is not the intermediate's issuer, so the intermediate has no
    // parent here.
    const ByteArray otherRoot = makeCertificate("Other Root", strangerKey, "Other Root", strangerKey, true);
    expectRefusal({*user, *intermediate, otherRoot}, "The certificate list must contain an intermediate certificate.");

    // Bytes that do not parse as a certificate only need to raise some exception; its type and
    // text are not checked.
    EXPECT_ANY_THROW(CertificateSorter::sort({*user, *intermediate, ByteArray::fromHex("3000")}));
}

TEST_F(Chains, RefusesChainsWhoseSignaturesDoNotVerify)
{
    const std::string refusal = "The certificate chain does not verify.";
    // A user certificate with the right names, signed by a stranger's key.
    const ByteArray forgedUser = makeCertificate("Anna Testesen", userKey, "Test Intermediate", strangerKey, false);
    // forgedUser has the right names, so it passes the path checks, and only signature
    // verification can refuse it.
    expectRefusal({forgedUser, *intermediate, *root}, refusal);
    // An intermediate not signed by the root.
    const ByteArray forgedIntermediate =
        makeCertificate("Test Intermediate", intermediateKey, "Test Root", strangerKey, true);
    expectRefusal({*user, forgedIntermediate, *root}, refusal);
    // A root whose self-signature is not its own.
    const ByteArray forgedRoot = makeCertificate("Test Root", rootKey, "Test Root", strangerKey, true);
    expectRefusal({*user, *intermediate, forgedRoot}, refusal);
    // One changed byte inside the signed part of the user certificate.
    ByteArray changed(*user);
    // The lowest bit of the middle byte is flipped. Any exception type is accepted, because the
    // change may stop parsing before verification is reached.
    changed[changed.size() / 2] ^= 0x01;
    try {
        CertificateSorter::sort({changed, *intermediate, *root});
        ADD_FAILURE() << "accepted";
    } catch (const std::exception&) {
    }
    // The verification refusal that expectRefusal caught as a runtime_error is also a
    // ProtocolException.
    EXPECT_THROW(CertificateSorter::sort({forgedUser, *intermediate, *root}), ProtocolException);
}

TEST_F(Chains, MapsByPositionSoEqualNamesCannotDuplicateEntries)
{
    // A valid chain whose user certificate bears the root's subject name: a lookup by subject name would return
    // the root and the user certificate for both positions.
    const ByteArray namedLikeRoot = makeCertificate("Test Root", userKey, "Test Intermediate", intermediateKey, false);
    // Both input orders are tried so that the right result cannot come from input order alone.
    for (const std::vector<ByteArray>& input : {std::vector<ByteArray>{namedLikeRoot, *intermediate, *root},
                                                std::vector<ByteArray>{*root, namedLikeRoot, *intermediate}}) {
        const std::vector<ByteArray> sorted = CertificateSorter::sort(input);
        ASSERT_EQ(3u, sorted.size());
        EXPECT_TRUE(sorted[0] == namedLikeRoot);
        EXPECT_TRUE(sorted[1] == *intermediate);
        EXPECT_TRUE(sorted[2] == *root);
    }
}

} // namespace
