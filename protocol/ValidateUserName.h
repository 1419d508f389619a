#pragma once
// The characters a user id may hold. The RSA program checks every UTF-16 code unit of the user name it is
// given, and an alias is checked before it is canonicalised for the credential hash.

#include <QString>

#include <exception>
#include <string>

// A refused character. The message is Danish in Latin-1 bytes and names the character.
class invalidUserName : public std::exception {
public:
    explicit invalidUserName(std::string const& message);

    const char* what() const noexcept override;

private:
    std::string message;
};

// c is the value of one UTF-16 code unit, 0 to 0xFFFF. Returns when it is allowed: A-Z, a-z, 0-9, space and
// ! " # % & ( ) * + , - . : ; = ? @ ^ _ { }, and the typographic quotation marks U+2019 and U+201D. Throws
// invalidUserName otherwise.
void validateUserNameChar(int c);

// validateUserNameChar for each code unit in order; the first refusal propagates. An empty text passes.
void validateUserName(QString const& userName);
