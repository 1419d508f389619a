// libFuzzer entry: the certificate store loading folders of made-up files, then removing every certificate
// it loaded. The input is a list of files, each
//   kind (1 byte: bits 0-1 user, intermediate or root folder, or a folder in place of a file; bit 2 adds
//   ".cer"), name length (1 byte), name, contents length (2 bytes, big-endian), contents.
// Properties: a load never fails on what the files hold, each removal removes the file its certificate was
// loaded from (so nothing removed comes back), and files that were not loaded stay.
#include "FuzzSupport.h"

#include "certificates/CertificateHandler.h"
#include "config/fileconfiguration.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <memory>

using fuzzsupport::require;

namespace {

const char kNameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-_";

QString kelvo;
QStringList folders;

int count(const QString& folder)
{
    return static_cast<int>(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size());
}

void makeFiles(const std::uint8_t* data, std::size_t size)
{
    for (const QString& folder : folders)
        QDir().mkpath(folder);
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::uint8_t kind = data[at];
        const std::size_t nameLength = std::min<std::size_t>(data[at + 1], size - at - 2);
        at += 2;
        QString name;
        for (std::size_t i = 0; i < nameLength; ++i)
            name += QChar(kNameCharacters[data[at + i] % 64]);
        at += nameLength;
        std::size_t length = 0;
        if (at + 2 <= size) {
            length = std::min<std::size_t>(std::size_t(data[at]) << 8 | data[at + 1], size - at - 2);
            at += 2;
        }
        if (kind & 4)
            name += ".cer";
        if (name.isEmpty() || name == "." || name == "..")
            continue;
        const QString path = folders[(kind & 3) % 3] + "/" + name;
        if ((kind & 3) == 3) {
            QDir().mkpath(path);
        } else {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(reinterpret_cast<const char*>(data + at), static_cast<qint64>(length));
        }
        at += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kelvo = fuzzsupport::useOwnHome() + "/.kelvo";
    folders = QStringList{kelvo + "/user_certificates", kelvo + "/intermediate_certificates",
                          kelvo + "/root_certificates"};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDir(kelvo).removeRecursively();
    makeFiles(data, size);
    const int users = count(folders[0]), intermediates = count(folders[1]), roots = count(folders[2]);

    FileConfiguration configuration;
    std::unique_ptr<CertificateHandler> store(CertificateHandler::Instance(&configuration));
    bool loaded = false;
    try {
        store->loadClientCertificates();
        loaded = true;
    } catch (const std::exception&) {
    }
    require(loaded, "no file contents make the whole load fail");

    const QList<MultiCertificate> userCertificates = store->certificates();
    const QList<ByteArray> intermediateCertificates = store->intermediateCaCertificates();
    const QList<ByteArray> rootCertificates = store->rootCaCertificates();
    for (const MultiCertificate& certificate : userCertificates)
        store->deleteUserCertificate(certificate);
    for (const ByteArray& certificate : intermediateCertificates)
        store->deleteIntermediateCaCertificate(certificate);
    for (const ByteArray& certificate : rootCertificates)
        store->deleteRootCaCertificate(certificate);
    require(store->certificates().isEmpty() && store->intermediateCaCertificates().isEmpty()
                && store->rootCaCertificates().isEmpty(),
            "removing every loaded certificate empties the lists");
    require(count(folders[0]) == users - userCertificates.size()
                && count(folders[1]) == intermediates - intermediateCertificates.size()
                && count(folders[2]) == roots - rootCertificates.size(),
            "each removal removes exactly the file its certificate was loaded from");

    store->loadClientCertificates();
    require(store->certificates().isEmpty() && store->intermediateCaCertificates().isEmpty()
                && store->rootCaCertificates().isEmpty(),
            "a removed certificate does not come back at the next load");
    return 0;
}
