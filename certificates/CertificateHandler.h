#pragma once
#include "certificates/MultiCertificate.h"
#include "cpp_modules/ByteArray.h"

#include <QList>

class Configuration;

// The per-user certificate store: DER files in a user, an intermediate and a root directory, named by the
// SHA-256 of their contents. Not thread-safe; callers that share a store serialise their calls.
class CertificateHandler {
public:
    // A new store over the configuration (not owned); the caller owns and deletes it.
    static CertificateHandler* Instance(Configuration* configuration);

    virtual ~CertificateHandler() = default;

    // Reads the three directories and replaces the three lists only when all three reads succeed. A file
    // that cannot be read or parsed is skipped and logged.
    virtual void loadClientCertificates() = 0;
    // Each removes the loaded entry with these bytes (a user certificate: preferably the one of its user name)
    // and the file that entry was loaded from, whatever its name; a certificate not loaded is removed through
    // its computed file name.
    virtual void deleteUserCertificate(const MultiCertificate& certificate) = 0;
    virtual void deleteIntermediateCaCertificate(const ByteArray_constSlice& der) = 0;
    virtual void deleteRootCaCertificate(const ByteArray_constSlice& der) = 0;
    // Refuses (throws) a certificate that is not a valid OCES certificate; the flag has no effect.
    virtual void saveUserCertificate(const MultiCertificate& certificate, bool flag) = 0;
    virtual void saveIntermediateCaCertificate(const ByteArray_constSlice& der) = 0;
    // Refuses (throws) a certificate that is not self-issued with a signature under its own key.
    virtual void saveRootCaCertificate(const ByteArray_constSlice& der) = 0;

    const QList<MultiCertificate>& certificates() const;
    const QList<ByteArray>& intermediateCaCertificates() const;
    const QList<ByteArray>& rootCaCertificates() const;

    void deleteAllUserCertificates();

protected:
    explicit CertificateHandler(Configuration* configuration) : configuration(configuration) {}

    Configuration* configuration;
    QList<MultiCertificate> userCertificates;
    QList<ByteArray> intermediateCertificates;
    QList<ByteArray> rootCertificates;
};
