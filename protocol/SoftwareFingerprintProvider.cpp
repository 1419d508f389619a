#include "protocol/SoftwareFingerprintProvider.h"

#include "crypto/hashes/HashMechanism.h"

#include <QFile>

#include <stdexcept>

namespace {
constexpr std::size_t kSha256Size = 32;
}

SoftwareFingerprintProviderImpl::SoftwareFingerprintProviderImpl()
    : fingerprint_(calculateSoftwareFingerprint())
{
}

ByteArray SoftwareFingerprintProviderImpl::softwareFingerprint()
{
    return fingerprint_;
}

ByteArray SoftwareFingerprintProviderImpl::calculateSoftwareFingerprint()
{
    // The kernel's link to the running program's file: unlike a path, it still names the file that runs when
    // the program has since been replaced or moved on disk.
    return calculateSoftwareFingerprint("/proc/self/exe");
}

ByteArray SoftwareFingerprintProviderImpl::calculateSoftwareFingerprint(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    QByteArray content;
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();
    ByteArray digest(kSha256Size, 0);
    if (hash_mes(HASH_SHA256, 0, reinterpret_cast<const uint8_t*>(content.constData()),
                 static_cast<uint32_t>(content.size()), digest.data()) != 0)
        throw std::logic_error("SHA-256 is not available");
    return digest;
}
