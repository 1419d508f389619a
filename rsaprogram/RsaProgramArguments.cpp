/*
 * Decodes the program's three hexadecimal arguments. Each function checks the length first, then
 * decodeHexDigits refuses any character that is not a hex digit before ByteArray::fromHex runs.
 * Each argument has its own exception type, so the type of a refusal shows which argument failed.
 */
#include "rsaprogram/RsaProgramArguments.h"

#include "cpp_modules/ByteArray_Reader.h"
#include "cpp_modules/root_exception.h"
#include "protocol/ValidateUserName.h"
#include "rsaprogram/RsaProgramErrors.h"

#include <algorithm>
#include <cctype>

namespace {

// The messages are written here in UTF-8 and carried, as every text of this program's exceptions, in Latin-1.
std::string latin1(const char* utf8)
{
    return QString::fromUtf8(utf8).toLatin1().toStdString();
}

bool onlyHexDigits(std::string const& text)
{
    // The cast keeps bytes above 127 from reaching std::isxdigit as negative values. An empty text
    // passes, so an empty argument decodes to no bytes.
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// ByteArray::fromHex would also skip blanks between pairs; this program takes digits only.
template <class Refusal>
ByteArray decodeHexDigits(std::string const& hex, const char* notHexMessage)
{
    if (!onlyHexDigits(hex))
        throw Refusal(latin1(notHexMessage));
    try {
        // The digits are already checked, so any failure fromHex still raises gets the same
        // refusal and message as a non-digit.
        return ByteArray::fromHex(hex);
    } catch (const root_exception&) {
        throw Refusal(latin1(notHexMessage));
    }
}

} // namespace

QString HexaUniCodeToQstring(std::string const& hex)
{
    // The length is tested before the digits, so "00G" is refused for its length, not for the G.
    if (hex.size() % 4 != 0)
        throw invalidUserName(latin1("Brugernavn skal være på hexadecimal to-byte unicode format. Specielt skal det "
                                     "være et multiplum af 4 karakterer langt."));
    const ByteArray bytes = decodeHexDigits<invalidUserName>(
        hex, "Der forekommer ikke-hex karakterer i en hexadecimal repræsentation af brugernavnet.");
    QString name;
    name.reserve(static_cast<qsizetype>(bytes.size() / 2));
    ByteArray_Reader reader(bytes);
    while (!reader.atEnd()) {
        // Each four digits make one 16-bit unit, high byte first: "00410042" gives 0x0041 and
        // 0x0042, the name "AB". The first unit that validateUserNameChar refuses ends the loop
        // with its exception.
        const unsigned int unit = reader.readNetworkShort();
        validateUserNameChar(static_cast<int>(unit));
        name.append(QChar(static_cast<char16_t>(unit)));
    }
    return name;
}

ByteArray decodeCertificateId(std::string const& hex)
{
    // 64 digits make 32 bytes. A 63-character argument gets this length message even if it also
    // holds a non-digit.
    if (hex.size() != 64)
        throw invalidCertID(latin1("Identiteten af certifikatet består ikke af 64 hexadecimale karakterer."));
    return decodeHexDigits<invalidCertID>(hex, "Certifikat identiteten indeholder tegn, der ikke er hexadecimale.");
}

ByteArray decodeRsaData(std::string const& hex)
{
    // An odd count such as "abc" is refused here, before its digits are looked at.
    if (hex.size() % 2 != 0)
        throw invalidDataToDecrypt(
            latin1("Data til at blive RSA dekrypteret skal være et lige antal hexadecimale karakterer."));
    return decodeHexDigits<invalidDataToDecrypt>(
        hex, "Data til RSA dekryptering eller signering indeholder tegn, der ikke er hexa-decimale.");
}
