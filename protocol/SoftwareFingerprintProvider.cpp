#include "protocol/SoftwareFingerprintProvider.h"

#include "crypto/hashers/Sha256.h"

#include <QFile>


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
    return Sha256::Hash(convert(content));
}
