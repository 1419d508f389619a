/*
 * Defines the constructors of the protocol exceptions. Because std::runtime_error is a virtual
 * base, each class, including SoftwareTooOldException, names it in its own initializer list.
 */
#include "protocol/ProtocolExceptions.h"

ProtocolException::ProtocolException(std::string const& what)
    : std::runtime_error(what)
{
}

LocalizedException::LocalizedException(QString const& localizedMessage, std::string const& what)
    : std::runtime_error(what)
    , localizedMessage(localizedMessage)
{
}

WrongOtpException::WrongOtpException(QString const& localizedMessage, std::string const& what)
    : std::runtime_error(what)
    , localizedMessage(localizedMessage)
{
}

// As the most derived class, this constructor alone builds the shared runtime_error. The
// runtime_error(what) inside LocalizedException's initializer is skipped here, so what() comes
// from this line.
SoftwareTooOldException::SoftwareTooOldException(QString const& localizedMessage, std::string const& what,
                                                 QString const& updateUrl)
    : std::runtime_error(what)
    , LocalizedException(localizedMessage, what)
    , updateUrl(updateUrl)
{
}

// Takes no arguments: what() is always the fixed English text, and the class has no localized
// message.
CancelException::CancelException()
    : std::runtime_error("Cancelled by user")
{
}
