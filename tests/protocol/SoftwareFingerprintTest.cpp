/*
 * Checks that the software fingerprint is the SHA-256 of an executable file's bytes, by computing
 * the same digest here with OpenSSL. It also checks that the fingerprint follows changes to the
 * file, and that a missing or unreadable file gives one fixed digest. The version text built from
 * a program name is checked too.
 */
#include "protocol/SoftwareFingerprintProvider.h"
#include "protocol/VersionProvider.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// Reads the whole file in binary and returns the raw 32-byte digest as a string, to compare with
// ByteArray::asString.
std::string sha256OfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unsigned char digest[32];
    SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), 32);
}

TEST(SoftwareFingerprint, IsTheSha256OfTheRunningExecutable)
{
    SoftwareFingerprintProviderImpl provider;
    // /proc/self/exe is the running test binary, so both the provider and the default calculation
    // hash it.
    EXPECT_EQ(provider.softwareFingerprint().asString(), sha256OfFile("/proc/self/exe"));
    EXPECT_EQ(provider.softwareFingerprint(), SoftwareFingerprintProviderImpl::calculateSoftwareFingerprint());
}

TEST(SoftwareFingerprint, FollowsTheFileAndCountsAnUnreadableFileAsEmpty)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("program");
    std::ofstream(path, std::ios::binary) << "program bytes";
    const ByteArray first = SoftwareFingerprintProviderImpl::calculateSoftwareFingerprint(path.c_str());
    EXPECT_EQ(first.asString(), sha256OfFile(path));

    // Changing one byte must change the digest.
    std::ofstream(path, std::ios::binary) << "program bytez";
    EXPECT_NE(SoftwareFingerprintProviderImpl::calculateSoftwareFingerprint(path.c_str()), first);

    // The fixed digest expected for a file that cannot be read.
    const ByteArray emptyDigest =
        ByteArray::fromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SoftwareFingerprintProviderImpl::calculateSoftwareFingerprint(dir.file("missing").c_str()), emptyDigest);
    // Root can read a file with mode 0, so the unreadable case runs only for other users.
    if (geteuid() != 0) {
        chmod(path.c_str(), 0);
        EXPECT_EQ(SoftwareFingerprintProviderImpl::calculateSoftwareFingerprint(path.c_str()), emptyDigest);
    }
}

TEST(VersionText, NameLinux32AndNumbers)
{
    // The version is the name, then linux32, then the numbers; the hardcoded provider returns its
    // text unchanged.
    EXPECT_EQ(VersionProviderImpl(QStringLiteral("pkcs11")).currentVersion(), QStringLiteral("pkcs11-linux32-1.3.1"));
    EXPECT_EQ(VersionProviderImpl(QStringLiteral("Kelvo_Konfigurationsprogram")).currentVersion(),
              QStringLiteral("Kelvo_Konfigurationsprogram-linux32-1.3.1"));
    EXPECT_EQ(HardcodedVersionProvider(QStringLiteral("x-y-9")).currentVersion(), QStringLiteral("x-y-9"));
}

} // namespace
