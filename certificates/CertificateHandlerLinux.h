#pragma once
#include "certificates/CertificateHandler.h"

#include <QDir>
#include <QString>

// The store on the file system. User files are named "<user>_<sha256 hex>.cer" (this system always writes an
// empty user part), CA files "<sha256 hex>.cer". Directories come from the configuration at every call.
class CertificateHandlerLinux : public CertificateHandler {
public:
    static const QString EXTENSION;

    explicit CertificateHandlerLinux(Configuration* configuration);

    void loadClientCertificates() override;
    void deleteUserCertificate(const MultiCertificate& certificate) override;
    void deleteIntermediateCaCertificate(const ByteArray_constSlice& der) override;
    void deleteRootCaCertificate(const ByteArray_constSlice& der) override;
    void saveUserCertificate(const MultiCertificate& certificate, bool flag) override;
    void saveIntermediateCaCertificate(const ByteArray_constSlice& der) override;
    void saveRootCaCertificate(const ByteArray_constSlice& der) override;

private:
    QDir getUserCertificateDir() const;
    QDir getCaCertificateDir() const;
    QDir getRootCertificateDir() const;
    // The computed path "<user>_<sha256 hex>.cer": where the certificate is written (with an empty user name)
    // and removed from when it was not loaded; a loaded certificate's own file may be named otherwise.
    QString getCertificateFilePath(const MultiCertificate& certificate) const;

    // Loads the user files of a directory; paths receives the file each certificate came from, in list order.
    QList<MultiCertificate> loadUserCertificates(const QDir& directory, QStringList& paths) const;
    // Loads the CA files of a directory; paths receives the file each certificate came from, in list order.
    QList<ByteArray> loadCaCertificates(const QDir& directory, QStringList& paths) const;
    void removeFile(const QString& path) const;
    // Removes the file a CA certificate was loaded from (the hash-named file when it was not loaded) and the
    // certificate from the list.
    void removeCaCertificate(QList<ByteArray>& certificates, QStringList& paths, const QDir& directory,
                             const ByteArray_constSlice& der);

    // The files the certificates were loaded from, parallel to the lists of CertificateHandler.
    QStringList userPaths;
    QStringList intermediatePaths;
    QStringList rootPaths;
};
