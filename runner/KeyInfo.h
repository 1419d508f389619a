#pragma once

#include "cpp_modules/ByteArray.h"

#include <QString>

// The key of one RSA operation.
struct KeyInfo {
    // The certificate id: SHA-256 of the certificate's DER (32 bytes).
    ByteArray certificateHash;
    // The user name that the RSA program was given; the runner does not read it.
    QString userName;
};
