#pragma once
// The RSA program's refusals of its certificate-id and data arguments. Each holds its Danish message as
// Latin-1 bytes; the user-name refusals are invalidUserName's (protocol/ValidateUserName.h).

#include <exception>
#include <string>

class invalidCertID : public std::exception {
public:
    explicit invalidCertID(std::string const& message);
    virtual ~invalidCertID();
    const char* what() const noexcept override;

private:
    std::string message;
};

class invalidDataToDecrypt : public std::exception {
public:
    explicit invalidDataToDecrypt(std::string const& message);
    virtual ~invalidDataToDecrypt();
    const char* what() const noexcept override;

private:
    std::string message;
};
