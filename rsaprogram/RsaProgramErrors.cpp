/*
 * Each refusal copies its message when it is built, and what() returns that copy's bytes for as
 * long as the exception lives.
 */
#include "rsaprogram/RsaProgramErrors.h"

invalidCertID::invalidCertID(std::string const& message)
    : message(message)
{
}

invalidCertID::~invalidCertID() = default;

const char* invalidCertID::what() const noexcept
{
    return message.c_str();
}

invalidDataToDecrypt::invalidDataToDecrypt(std::string const& message)
    : message(message)
{
}

invalidDataToDecrypt::~invalidDataToDecrypt() = default;

const char* invalidDataToDecrypt::what() const noexcept
{
    return message.c_str();
}
