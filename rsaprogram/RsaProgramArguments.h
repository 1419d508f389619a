#pragma once
// The RSA program's three arguments, decoded and checked in the order the program takes them. Only
// hexadecimal digits are accepted: no blanks, no signs, no prefix. Each refusal is an exception with a Danish
// message in Latin-1 bytes.

#include "cpp_modules/ByteArray.h"

#include <QString>

#include <string>

// The user name as UTF-16 big-endian code units, four digits per unit; an empty argument is the empty name.
// Throws invalidUserName for a length that is not a multiple of 4, a character that is no hexadecimal digit,
// or a unit that validateUserNameChar refuses (the first such unit).
QString HexaUniCodeToQstring(std::string const& hex);

// The certificate id: exactly 64 hexadecimal digits, the SHA-256 of the certificate's DER. Throws invalidCertID.
ByteArray decodeCertificateId(std::string const& hex);

// The RSA input, two digits per byte; empty data is allowed. Throws invalidDataToDecrypt, the even-count
// refusal before any test of the digits.
ByteArray decodeRsaData(std::string const& hex);
