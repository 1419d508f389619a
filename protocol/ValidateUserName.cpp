/*
 * validateUserNameChar tests one code unit with isAllowed and, on refusal, picks one of three
 * Danish messages by the unit's range; validateUserName applies it to each unit of a name.
 */
#include "protocol/ValidateUserName.h"

#include "logging/SimpleLogManager.h"

#include <cstring>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/ValidateUserName.cpp");

const char kAllowedPunctuation[] = " !\"#%&()*+,-.:;=?@^_{}";

bool isAllowed(int c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    if (c == 0x2019 || c == 0x201D)
        return true;
    // c > 0 is needed because strchr also finds the terminating NUL when asked for 0; c < 0x80
    // keeps the conversion to char from letting a larger value match.
    return c > 0 && c < 0x80 && std::strchr(kAllowedPunctuation, c) != nullptr;
}

} // namespace

invalidUserName::invalidUserName(std::string const& message)
    : message(message)
{
}

const char* invalidUserName::what() const noexcept
{
    return message.c_str();
}

void validateUserNameChar(int c)
{
    if (isAllowed(c))
        return;
    // Printable ASCII and DEL, shown as the character itself.
    if (c >= 0x20 && c <= 0x7F)
        throw invalidUserName("Tegnet '" + std::string(1, char(c)) + "' er ikke tilladt i brugernavnet.");
    // Example: U+2018 gives the unicode message with 8216, while U+00E9 falls through to the
    // ASCII-kode 233 message below.
    if (c > 0xFF)
        throw invalidUserName("Tegnet med unicode " + std::to_string(c) + " er ikke tilladt i brugernavnet.");
    // The character stands in the text as its one Latin-1 byte. A NUL would end what() there, so it is left
    // out; the code in decimal still names it.
    std::string const character = c == 0 ? std::string() : std::string(1, char(c));
    throw invalidUserName("Tegnet med ASCII-kode " + std::to_string(c) + " (" + character
                          + ") er ikke tilladt i brugernavnet.");
}

void validateUserName(QString const& userName)
{
    logger->Trace(__LINE__, QStringLiteral("validateUserName: %1").arg(userName));
    for (QChar const unit : userName)
        validateUserNameChar(unit.unicode());
}
