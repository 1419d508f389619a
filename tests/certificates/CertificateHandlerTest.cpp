/*
 * Tests CertificateHandler's on-disk store of user, intermediate and root certificates: which file
 * names it writes and reads, how loading builds its lists, and how removal finds files.
 * Certificates come from the testcerts builders, and file names are checked against the SHA-256
 * hex of the DER. User files are named user name, underscore, hash and .cer; CA files are the hash
 * and .cer. A user file without an underscore, or a .der or .pem file, is not loaded. Each test
 * starts from an empty directory and a new handler.
 */
#include "certificates/CertificateHandler.h"
#include "config/fileconfiguration.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <csignal>
#include <memory>
#include <stdexcept>

namespace {

using namespace testcerts;

QString sha256Hex(const ByteArray& der)
{
    // SHA-256 of the DER, in the hex form the tests expect in file names.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der.data(), der.size(), digest);
    return QString::fromStdString(ByteArray(digest, digest + sizeof digest).toHex(false));
}

void writeFile(const QString& path, const ByteArray& bytes)
{
    // Parent directories are created first, so a test can place files before the store has made
    // its directories. ASSERT_TRUE in a void helper returns from this helper only, so a failed
    // open records a failure and the test goes on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

QStringList entries(const QString& directory)
{
    // Hidden entries are listed too, so a leftover file of any name makes the comparisons fail;
    // sorting fixes the order.
    QStringList names = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The store over the default configuration: directories under ~/.kelvo of the test's own HOME.
class CertificateStore : public testing::Test {
protected:
    void SetUp() override
    {
        // Removing the whole directory before the handler is made gives every test an empty store
        // on disk. The fixture owns the handler through store and replaces it each time.
        QDir(kelvo).removeRecursively();
        store.reset(CertificateHandler::Instance(&configuration));
    }

    ByteArray userCertificate()
    {
        CertSpec spec;
        // One policy and one email alternative name. The refusal test shows that two email names
        // or an EC key make saving fail.
        spec.policies = "1.2.208.169.1.1.1.1";
        spec.subjectAltName = "email:user@example.dk";
        return makeCertificate(spec);
    }

    ByteArray rootCertificate()
    {
        CertSpec spec;
        // A CA whose subject is CN Root. The refusal test shows that a different issuer name or a
        // separately given issuer key makes saving fail.
        spec.subject = {utf8("CN", "Root")};
        spec.ca = true;
        return makeCertificate(spec);
    }

    const QString kelvo = QDir::homePath() + "/.kelvo";
    const QString userDir = kelvo + "/user_certificates";
    const QString caDir = kelvo + "/intermediate_certificates";
    const QString rootDir = kelvo + "/root_certificates";
    FileConfiguration configuration;
    std::unique_ptr<CertificateHandler> store;
};

TEST_F(CertificateStore, SavesLoadsAndRemovesEachKind)
{
    EXPECT_TRUE(store->certificates().isEmpty());
    const ByteArray user = userCertificate();
    const ByteArray intermediate = makeCertificate(CertSpec());
    const ByteArray root = rootCertificate();

    // The user name given to the first save does not reach the file name, and the second save
    // writes the same file. So one file, underscore plus hash, remains.
    store->saveUserCertificate(MultiCertificate("ignored", user), false);
    store->saveUserCertificate(MultiCertificate(user), true); // the same file again
    store->saveIntermediateCaCertificate(intermediate);
    store->saveRootCaCertificate(root);
    EXPECT_EQ(QStringList{"_" + sha256Hex(user) + ".cer"}, entries(userDir));
    EXPECT_EQ(QStringList{sha256Hex(intermediate) + ".cer"}, entries(caDir));
    EXPECT_EQ(QStringList{sha256Hex(root) + ".cer"}, entries(rootDir));
    EXPECT_TRUE(store->certificates().isEmpty()); // saving does not load

    store->loadClientCertificates();
    ASSERT_EQ(1, store->certificates().size());
    const MultiCertificate loaded = store->certificates().first();
    EXPECT_EQ(user, loaded.asByteArray());
    // A file named underscore plus hash has nothing before the underscore, so the loaded user name
    // is empty.
    EXPECT_EQ(QString(""), loaded.getUserName());
    EXPECT_EQ(sha256Hex(user), QString::fromStdString(loaded.getCertHash().toHex(false)));
    EXPECT_EQ(QList<ByteArray>{intermediate}, store->intermediateCaCertificates());
    EXPECT_EQ(QList<ByteArray>{root}, store->rootCaCertificates());

    store->deleteUserCertificate(loaded);
    store->deleteIntermediateCaCertificate(intermediate);
    store->deleteRootCaCertificate(root);
    EXPECT_TRUE(store->certificates().isEmpty());
    EXPECT_TRUE(store->intermediateCaCertificates().isEmpty());
    EXPECT_TRUE(store->rootCaCertificates().isEmpty());
    EXPECT_TRUE(entries(userDir).isEmpty());
    EXPECT_TRUE(entries(caDir).isEmpty());
    EXPECT_TRUE(entries(rootDir).isEmpty());

    // Removing what is gone only logs.
    EXPECT_NO_THROW(store->deleteRootCaCertificate(root));
}

TEST_F(CertificateStore, UserNameComesFromTheFileNameAndRemovalFindsThatFile)
{
    const ByteArray a = userCertificate();
    const ByteArray b = userCertificate();
    writeFile(userDir + "/user7_" + sha256Hex(a) + ".cer", a);
    // The user name is the text before the first underscore, so x_y_ plus hash gives x.
    writeFile(userDir + "/x_y_" + sha256Hex(b) + ".cer", b);
    writeFile(userDir + "/" + sha256Hex(b) + ".cer", b);     // no "_": not a user file
    writeFile(userDir + "/_" + sha256Hex(b) + ".der", b);    // other extension
    writeFile(caDir + "/" + sha256Hex(b) + ".pem", b);

    store->loadClientCertificates();
    ASSERT_EQ(2, store->certificates().size());
    EXPECT_TRUE(store->intermediateCaCertificates().isEmpty());
    QStringList names;
    for (const MultiCertificate& certificate : store->certificates())
        names << certificate.getUserName();
    names.sort();
    EXPECT_EQ((QStringList{"user7", "x"}), names);

    // The path is built from the user name and the hash, so the user7 file is the one removed.
    store->deleteUserCertificate(MultiCertificate("user7", a));
    ASSERT_EQ(1, store->certificates().size());
    EXPECT_EQ(QString("x"), store->certificates().first().getUserName());
    EXPECT_FALSE(QFile::exists(userDir + "/user7_" + sha256Hex(a) + ".cer"));
    EXPECT_TRUE(QFile::exists(userDir + "/x_y_" + sha256Hex(b) + ".cer"));
}

TEST_F(CertificateStore, UnreadableOrUnparsableFilesAreSkipped)
{
    const ByteArray user = userCertificate();
    const ByteArray root = rootCertificate();
    writeFile(userDir + "/_" + sha256Hex(user) + ".cer", user);
    // Text, an empty file, and the certificate with its last byte cut each fail to load and are
    // skipped without stopping the others.
    writeFile(userDir + "/_junk.cer", ByteArray(std::string("not a certificate")));
    writeFile(userDir + "/_empty.cer", ByteArray());
    writeFile(userDir + "/_truncated.cer", ByteArray(user.data(), user.data() + user.size() - 1));
    writeFile(rootDir + "/" + sha256Hex(root) + ".cer", root);
    // Well-formed DER that is not a certificate is skipped as well, and so is a directory whose
    // name ends in .cer.
    writeFile(rootDir + "/junk.cer", ByteArray::fromHex("3003020105"));
    writeFile(rootDir + "/empty.cer", ByteArray());
    QDir().mkpath(caDir + "/directory.cer");

    store->loadClientCertificates();
    ASSERT_EQ(1, store->certificates().size());
    EXPECT_EQ(user, store->certificates().first().der);
    EXPECT_EQ(QList<ByteArray>{root}, store->rootCaCertificates());
    EXPECT_TRUE(store->intermediateCaCertificates().isEmpty());
}

TEST_F(CertificateStore, RefusedCertificatesWriteNothing)
{
    CertSpec forged;
    forged.ca = true;
    forged.issuerKey = rsaKey();
    // A CA signed with a separately given issuer key, one whose issuer name differs from its
    // subject, and a bare empty sequence are each refused with std::runtime_error.
    EXPECT_THROW(store->saveRootCaCertificate(makeCertificate(forged)), std::runtime_error);
    CertSpec issued;
    issued.issuer = {utf8("CN", "Someone Else")};
    EXPECT_THROW(store->saveRootCaCertificate(makeCertificate(issued)), std::runtime_error);
    EXPECT_THROW(store->saveRootCaCertificate(ByteArray::fromHex("3000")), std::runtime_error);

    CertSpec ec;
    ec.key = ecKey();
    // The exception type is not pinned for user refusals: an EC key and two email names each
    // throw.
    EXPECT_ANY_THROW(store->saveUserCertificate(MultiCertificate(makeCertificate(ec)), false));
    CertSpec twoEmails;
    twoEmails.subjectAltName = "email:a@b.dk,email:c@d.dk";
    EXPECT_ANY_THROW(store->saveUserCertificate(MultiCertificate(makeCertificate(twoEmails)), false));

    EXPECT_TRUE(entries(rootDir).isEmpty());
    EXPECT_TRUE(entries(userDir).isEmpty());
}

TEST_F(CertificateStore, FailedWriteReportsAndLeavesNoPartialFile)
{
    const ByteArray user = userCertificate();
    // The target name is taken by a directory, so the file cannot be put in place.
    const QString target = userDir + "/_" + sha256Hex(user) + ".cer";
    QDir().mkpath(target);
    EXPECT_THROW(store->saveUserCertificate(MultiCertificate(user), false), std::runtime_error);
    // Only the directory is in userDir afterwards, so the failed save left no other file.
    EXPECT_EQ(QStringList{QFileInfo(target).fileName()}, entries(userDir));
    EXPECT_TRUE(QFileInfo(target).isDir());

    // A write that fails part way (the file size limit stands in for a full disk) leaves nothing behind.
    QDir(userDir).removeRecursively();
    QDir().mkpath(userDir);
    rlimit saved;
    // The file size limit drops to 64 bytes, below the certificate's size, so the write fails part
    // way. SIGXFSZ is ignored because its default action ends the process; the write then fails
    // with an error instead. Both are restored before any check, so later tests write normally.
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 64;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(store->saveUserCertificate(MultiCertificate(user), false), std::runtime_error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(entries(userDir).isEmpty());

    // The directory itself cannot be made: a file stands where it should be.
    QDir(kelvo).removeRecursively();
    // writeFile makes kelvo again and puts a plain file at the root directory's path, so the store
    // cannot create that directory; the file is still there afterwards.
    writeFile(rootDir, ByteArray(std::string("x")));
    EXPECT_THROW(store->saveRootCaCertificate(rootCertificate()), std::runtime_error);
    EXPECT_TRUE(QFileInfo(rootDir).isFile());
}

TEST_F(CertificateStore, RemovalTouchesOnlyItsOwnDirectoryAndFirstEntry)
{
    const ByteArray root = rootCertificate();
    store->saveRootCaCertificate(root);
    // The same bytes are saved as root and as intermediate, giving one file in each directory.
    store->saveIntermediateCaCertificate(root);
    const ByteArray user = userCertificate();
    writeFile(userDir + "/a_" + sha256Hex(user) + ".cer", user);
    writeFile(userDir + "/b_" + sha256Hex(user) + ".cer", user);
    store->loadClientCertificates();
    ASSERT_EQ(2, store->certificates().size());

    store->deleteRootCaCertificate(root);
    // Removing the root leaves the intermediate copy on disk and in its list.
    EXPECT_TRUE(entries(rootDir).isEmpty());
    EXPECT_EQ(QStringList{sha256Hex(root) + ".cer"}, entries(caDir));
    EXPECT_EQ(1, store->intermediateCaCertificates().size());

    // The DER is compared, not the name: the first of the two equal entries goes.
    const QString remaining = store->certificates().at(1).getUserName();
    store->deleteUserCertificate(MultiCertificate("nobody", user));
    ASSERT_EQ(1, store->certificates().size());
    EXPECT_EQ(remaining, store->certificates().first().getUserName());
}

TEST_F(CertificateStore, CaRemovalRemovesTheFileItWasLoadedFrom)
{
    const ByteArray root = rootCertificate();
    const ByteArray other = rootCertificate();
    writeFile(rootDir + "/imported.cer", root);                       // not named by its hash
    store->loadClientCertificates();
    writeFile(caDir + "/" + sha256Hex(other) + ".cer", other);        // written after the load
    // Only the imported file is loaded. other is on disk but in no list, because it was written
    // after the load.
    ASSERT_EQ(1, store->rootCaCertificates().size());

    store->deleteRootCaCertificate(root);
    // imported.cer is removed although its name is not the hash, because the certificate was
    // loaded from there.
    EXPECT_TRUE(entries(rootDir).isEmpty());
    EXPECT_TRUE(store->rootCaCertificates().isEmpty());

    // A certificate that was not loaded is removed through its hash-named file.
    store->deleteIntermediateCaCertificate(other);
    EXPECT_TRUE(entries(caDir).isEmpty());
}

// A user certificate goes with the file it was loaded from, whatever that file is named, so it does not come
// back at the next load; of two files with the same bytes, the one of the named user goes.
TEST_F(CertificateStore, UserRemovalRemovesTheFileItWasLoadedFrom)
{
    const ByteArray imported = userCertificate();
    const ByteArray twice = userCertificate();
    writeFile(userDir + "/user7_imported.cer", imported);
    writeFile(userDir + "/a_copy.cer", twice);
    writeFile(userDir + "/b_copy.cer", twice);
    store->loadClientCertificates();
    // Three entries: user7, a and b.
    ASSERT_EQ(3, store->certificates().size());

    store->deleteUserCertificate(MultiCertificate("user7", imported));
    store->deleteUserCertificate(MultiCertificate("b", twice));
    // Only a_copy.cer is left: the user7 file went by its loaded path, and of the two copies the
    // one under b went.
    EXPECT_EQ(QStringList{"a_copy.cer"}, entries(userDir));
    ASSERT_EQ(1, store->certificates().size());
    EXPECT_EQ(QString("a"), store->certificates().first().getUserName());

    // Reloading finds only a_copy.cer. Removing the loaded certificate removes that file, although
    // its name is not underscore plus hash.
    store->loadClientCertificates();
    ASSERT_EQ(1, store->certificates().size());
    store->deleteUserCertificate(store->certificates().first());
    EXPECT_TRUE(entries(userDir).isEmpty());
    store->loadClientCertificates();
    EXPECT_TRUE(store->certificates().isEmpty());
}

// A certificate that was not loaded is removed by the name the store would give it; a user name with a path
// separator names no file of the store, so nothing outside the user directory is removed.
TEST_F(CertificateStore, UserNameWithAPathSeparatorRemovesNoFile)
{
    const ByteArray user = userCertificate();
    const QString outside = caDir + "/victim_" + sha256Hex(user) + ".cer";
    const QString inside = userDir + "/victim_" + sha256Hex(user) + ".cer";
    writeFile(outside, user);
    writeFile(inside, user);
    // Joined with the directory, this name would reach the intermediate directory; neither file is
    // removed.
    store->deleteUserCertificate(MultiCertificate("../intermediate_certificates/victim", user));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(inside));

    store->deleteUserCertificate(MultiCertificate("victim", user));
    EXPECT_FALSE(QFile::exists(inside)) << "the same name without the separator is removed";
}

TEST_F(CertificateStore, DeleteAllUserCertificates)
{
    store->saveUserCertificate(MultiCertificate(userCertificate()), false);
    store->saveUserCertificate(MultiCertificate(userCertificate()), false);
    // Nothing was loaded here, since saving does not load. The empty directory therefore shows
    // that removal works on the files, not only on the loaded list.
    store->deleteAllUserCertificates();
    EXPECT_TRUE(store->certificates().isEmpty());
    EXPECT_TRUE(entries(userDir).isEmpty());
}

} // namespace
