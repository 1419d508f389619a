/*
 * Keeps the certificate store as files in three directories. Loading lists each directory, skips
 * files that cannot be read or parsed, and records each certificate together with the path it came
 * from in parallel lists. Deletion prefers that recorded path, so a loaded file is removed
 * whatever its name. When a certificate was never loaded, the file name is computed from the
 * SHA-256 of its bytes instead. Saving always writes under the computed name, so saving the same
 * bytes again overwrites one file rather than adding another.
 */
#include "certificates/CertificateHandlerLinux.h"

#include "certificates/CertificateSignature.h"
#include "certificates/OcesCertificate.h"
#include "config/fileconfiguration.h"
#include "cpp_modules/fileutil.h"
#include "crypto/hashers/Sha256.h"
#include "logging/SimpleLogManager.h"

#include <QFile>
#include <exception>
#include <stdexcept>

namespace {

Qoz::Torvi::Logging::ITorviLogger* const logger =
    Qoz::Torvi::Logging::SimpleLogManager::GetInstance().GetLogger("certificates/CertificateHandlerLinux.cpp");

// 64 lower-case hexadecimal digits of the SHA-256 of the DER.
QString hashText(const ByteArray_constSlice& der)
{
    return QString::fromStdString(Sha256::Hash(der).toHex(false));
}

QString caFileName(const ByteArray_constSlice& der)
{
    // QString::arg fills the lowest-numbered placeholder first, so %2 takes the hash and %3 the
    // extension, giving "<64 hex>.cer".
    return QString("%2.%3").arg(hashText(der), CertificateHandlerLinux::EXTENSION);
}

void trace(int line, const char* operation)
{
    logger->Trace(line, QString("%1 enter").arg(operation));
}

// Reads one store file; a file that cannot be read or holds nothing is logged and gives an empty buffer.
ByteArray readStoreFile(const QString& path)
{
    try {
        // An empty result, whether from an empty file or a failed read, is what the loaders treat
        // as "skip this file".
        ByteArray bytes = FileUtil::readFileIntoByteArray(path);
        if (bytes.size() == 0)
            logger->Error(__LINE__, QString("Could not read certificate file: %1; skipped").arg(path));
        return bytes;
    } catch (const std::exception& e) {
        logger->Error(__LINE__, QString("Could not read certificate file: %1 (%2); skipped").arg(path, e.what()));
        return ByteArray();
    }
}

} // namespace

const QString CertificateHandlerLinux::EXTENSION = QStringLiteral("cer");

CertificateHandlerLinux::CertificateHandlerLinux(Configuration* configuration) : CertificateHandler(configuration)
{
    logger->Trace(__LINE__, QString(" CertificateHandlerLinux With Configuration %1").arg(configuration ? "Instance" : "Null"));
}

QDir CertificateHandlerLinux::getUserCertificateDir() const
{
    // The directory is read from the configuration at each call, so the configuration must be
    // non-null before any store operation, even though the constructor accepts null.
    return FileConfiguration::expandDir(configuration->certificateDir());
}

QDir CertificateHandlerLinux::getCaCertificateDir() const
{
    return FileConfiguration::expandDir(configuration->caCertificateDir());
}

QDir CertificateHandlerLinux::getRootCertificateDir() const
{
    return FileConfiguration::expandDir(configuration->rootCertificateDir());
}

QString CertificateHandlerLinux::getCertificateFilePath(const MultiCertificate& certificate) const
{
    trace(__LINE__, "getCertificateFilePath");
    // For the user name "alice" this gives "alice_<64 hex>.cer". An empty user name gives "_<64
    // hex>.cer".
    const QString name = QString("%1_%2.%3").arg(certificate.getUserName(), hashText(certificate.der), EXTENSION);
    const QString path = getUserCertificateDir().absoluteFilePath(name);
    logger->Info(__LINE__, QString("Filepath retrived: %0").arg(path));
    return path;
}

void CertificateHandlerLinux::loadClientCertificates()
{
    trace(__LINE__, "loadClientCertificates");
    QStringList userFiles, intermediateFiles, rootFiles;
    QList<MultiCertificate> users = loadUserCertificates(getUserCertificateDir(), userFiles);
    QList<ByteArray> intermediates = loadCaCertificates(getCaCertificateDir(), intermediateFiles);
    QList<ByteArray> roots = loadCaCertificates(getRootCertificateDir(), rootFiles);
    // The swaps happen only after all three loads have returned, so an exception from any load
    // leaves the previous lists and paths in place. Each list is swapped with its path list so
    // that index i of both keeps naming the same certificate.
    userCertificates.swap(users);
    intermediateCertificates.swap(intermediates);
    rootCertificates.swap(roots);
    userPaths.swap(userFiles);
    intermediatePaths.swap(intermediateFiles);
    rootPaths.swap(rootFiles);
}

QList<MultiCertificate> CertificateHandlerLinux::loadUserCertificates(const QDir& directory, QStringList& paths) const
{
    trace(__LINE__, "loadUserCertificates");
    // A leading * can match nothing, so the "_<hex>.cer" files this store writes are included.
    const QStringList files = FileUtil::getFilesInDirectory(directory, "*_*." + EXTENSION);
    logger->Info(__LINE__, QString("%1 certificates found").arg(files.size()));
    QList<MultiCertificate> loaded;
    for (const QString& file : files) {
        const QString path = directory.absoluteFilePath(file);
        logger->Info(__LINE__, QString("Reading %1").arg(path));
        const ByteArray der = readStoreFile(path);
        if (der.size() == 0)
            continue;
        try {
            // Parsing serves only as validation: the result is discarded, and the raw bytes are
            // what the list stores.
            OcesCertificate::Parse(der);
        } catch (const std::exception& e) {
            logger->Error(__LINE__, QString("Not a valid certificate: %1 (%2); skipped").arg(path, e.what()));
            continue;
        }
        // The filter guarantees an underscore, so the user name is the text before the first one.
        // For "_<hex>.cer" that is the empty string.
        const QString userName = file.left(file.indexOf('_'));
        logger->Info(__LINE__, "UserName extracted from filename: " + userName);
        loaded.append(MultiCertificate(userName, der));
        paths.append(path);
    }
    return loaded;
}

QList<ByteArray> CertificateHandlerLinux::loadCaCertificates(const QDir& directory, QStringList& paths) const
{
    trace(__LINE__, "loadCaCertificates");
    const QStringList files = FileUtil::getFilesInDirectory(directory, "*." + EXTENSION);
    logger->Info(__LINE__, QString("Loading certificates: %1 files found").arg(files.size()));
    QList<ByteArray> loaded;
    for (const QString& file : files) {
        const QString path = directory.absoluteFilePath(file);
        const ByteArray der = readStoreFile(path);
        if (der.size() == 0)
            continue;
        try {
            // CA files are checked only as X.509 certificates, not as OCES ones.
            X509Certificate::Parse(der);
        } catch (const std::exception& e) {
            logger->Error(__LINE__, QString("Not a valid certificate: %1 (%2); skipped").arg(path, e.what()));
            continue;
        }
        logger->Info(__LINE__, "Loading file: " + path +
                                   QString(". Certificate of size: %1 bytes loaded").arg(der.size()));
        loaded.append(der);
        paths.append(path);
    }
    return loaded;
}

void CertificateHandlerLinux::removeFile(const QString& path) const
{
    logger->Info(__LINE__, QString("Deleting: %0").arg(path));
    // A failed removal is only logged, and callers still drop the entry from their lists.
    if (!QFile::remove(path))
        logger->Info(__LINE__, QString("QDi::remove(%0) failed.").arg(path));
}

void CertificateHandlerLinux::deleteUserCertificate(const MultiCertificate& certificate)
{
    trace(__LINE__, "deleteUserCertificate");
    // The entry to remove: the loaded one with these bytes and this user name, else the first with these bytes.
    qsizetype entry = -1;
    // With [("", A), ("bob", A)] loaded, deleting ("bob", A) first records index 0 as a fallback,
    // then chooses index 1 on the name match. Deleting ("carol", A) keeps index 0.
    for (qsizetype i = 0; i < userCertificates.size(); ++i) {
        if (userCertificates[i].der != certificate.der)
            continue;
        if (entry < 0)
            entry = i;
        if (userCertificates[i].getUserName() == certificate.getUserName()) {
            entry = i;
            break;
        }
    }
    // The path is removed at the same index as the certificate further down, which keeps the two
    // lists parallel.
    if (entry >= 0 && entry < userPaths.size()) {
        // Whatever its name, the file the certificate was loaded from is the one that brings it back.
        removeFile(userPaths[entry]);
        userPaths.removeAt(entry);
    } else if (certificate.getUserName().contains('/')) {
        // A user name with a path separator names no file of the store.
        logger->Error(__LINE__, "User name holds a path separator; no file removed");
    } else {
        // This is reached only for a certificate that was not loaded, so the computed name is the
        // only file this store can know of.
        removeFile(getCertificateFilePath(certificate));
    }
    // The entry leaves the list even when removing its file failed.
    if (entry >= 0)
        userCertificates.removeAt(entry);
}

void CertificateHandlerLinux::removeCaCertificate(QList<ByteArray>& certificates, QStringList& paths,
                                                  const QDir& directory, const ByteArray_constSlice& der)
{
    for (qsizetype i = 0; i < certificates.size(); ++i) {
        if (certificates[i] == der) {
            // If the path list is shorter than the certificate list, value() falls back to the
            // computed hash name.
            removeFile(paths.value(i, directory.absoluteFilePath(caFileName(der))));
            certificates.removeAt(i);
            if (i < paths.size())
                paths.removeAt(i);
            // Only the first entry with these bytes is removed; another loaded copy of the same
            // bytes stays in the list.
            return;
        }
    }
    // For a certificate that was not loaded, the hash-named file is removed.
    removeFile(directory.absoluteFilePath(caFileName(der)));
}

void CertificateHandlerLinux::deleteIntermediateCaCertificate(const ByteArray_constSlice& der)
{
    trace(__LINE__, "deleteIntermediateCaCertificate");
    removeCaCertificate(intermediateCertificates, intermediatePaths, getCaCertificateDir(), der);
}

void CertificateHandlerLinux::deleteRootCaCertificate(const ByteArray_constSlice& der)
{
    trace(__LINE__, "deleteRootCaCertificate");
    removeCaCertificate(rootCertificates, rootPaths, getRootCertificateDir(), der);
}

void CertificateHandlerLinux::saveUserCertificate(const MultiCertificate& certificate, bool)
{
    trace(__LINE__, "saveUserCertificate");
    const QDir directory = getUserCertificateDir();
    // The result of mkpath is not checked here, so a failure surfaces only when the write fails.
    if (!directory.exists())
        QDir().mkpath(directory.absolutePath());
    // This system always writes the user part of the file name empty.
    const QString path = getCertificateFilePath(MultiCertificate(QLatin1String(""), certificate.der));
    logger->Info(__LINE__, "checking certificate asOcesCertificate");
    // This is called only for its exception. The write comes after it, so a refused certificate
    // leaves no file, though the directory may already have been created.
    certificate.asOcesCertificate();
    logger->Info(__LINE__, "check passed, asOcesCertificate didn't complain.");
    FileUtil::writeFileFromByteArray(path, certificate.der);
}

void CertificateHandlerLinux::saveIntermediateCaCertificate(const ByteArray_constSlice& der)
{
    trace(__LINE__, "saveIntermediateCaCertificate");
    const QDir directory = getCaCertificateDir();
    if (!directory.exists())
        QDir().mkpath(directory.absolutePath());
    const QString name = caFileName(der);
    logger->Info(__LINE__, QString("saving file: %0").arg(name));
    const QString path = directory.absoluteFilePath(name);
    logger->Info(__LINE__, QString("certFilePath=%0").arg(path));
    FileUtil::writeFileFromByteArray(path, der);
}

void CertificateHandlerLinux::saveRootCaCertificate(const ByteArray_constSlice& der)
{
    trace(__LINE__, "saveRootCaCertificate");
    bool selfSigned = false;
    // A parse error is logged and then treated as "not self-signed". Both cases throw the same
    // runtime_error text, so only the log tells them apart.
    try {
        selfSigned = CertificateSignature::IsSelfSigned(der);
    } catch (const std::exception& e) {
        logger->Error(__LINE__, QString("Root certificate does not parse: %1").arg(e.what()));
    }
    if (!selfSigned) {
        const char text[] = "Root certificate is not self-signed; not saved";
        logger->Error(__LINE__, text);
        throw std::runtime_error(text);
    }
    const QDir directory = getRootCertificateDir();
    if (!directory.exists()) {
        logger->Info(__LINE__, QString("CertDirectory (%0) did not exist. Trying to create.").arg(directory.absolutePath()));
        // A failed mkpath is only logged, and the write is still attempted.
        if (!QDir().mkpath(directory.absolutePath()))
            logger->Info(__LINE__, "dir.mkpath was unable to create directory. ");
    }
    const QString path = directory.absoluteFilePath(caFileName(der));
    logger->Info(__LINE__, "About to write cert to: " + path);
    FileUtil::writeFileFromByteArray(path, der);
}
