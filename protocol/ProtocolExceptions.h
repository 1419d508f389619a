#pragma once
// The exceptions of the conversation with the signature server. Each has std::runtime_error as a virtual base,
// so an object holds exactly one runtime_error whatever the path of derivation, and what() is always the
// English text meant for logs and the RSA program's error answer.

#include <QString>

#include <stdexcept>
#include <string>

// A protocol or envelope violation, or a server answer that fits no verdict.
class ProtocolException : public virtual std::runtime_error {
public:
    explicit ProtocolException(std::string const& what);
};

// A failure with a Danish text for the user beside the English what().
class LocalizedException : public virtual std::runtime_error {
public:
    LocalizedException(QString const& localizedMessage, std::string const& what);

    QString localizedMessage;
};

// A refused one-time code: the user may enter another. Deliberately not a LocalizedException, so that
// handlers for those do not swallow it.
class WrongOtpException : public virtual std::runtime_error {
public:
    WrongOtpException(QString const& localizedMessage, std::string const& what);

    QString localizedMessage;
};

// The server refuses this client version; updateUrl is the info-screen text that came with the verdict
// (empty when none came), used as the link to a newer version.
class SoftwareTooOldException : public LocalizedException {
public:
    SoftwareTooOldException(QString const& localizedMessage, std::string const& what, QString const& updateUrl);

    QString updateUrl;
};

// The user cancelled, or the flow ended after the user was told why it cannot go on.
class CancelException : public virtual std::runtime_error {
public:
    CancelException();
};
