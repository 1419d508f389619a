#pragma once

#include "cpp_modules/ByteArray.h"

// Shows one certificate's details and returns when the user has closed them.
class CertificateDetailViewer {
public:
    // A new viewer on every call; the caller owns and deletes it.
    static CertificateDetailViewer* Instance();

    virtual ~CertificateDetailViewer() = default;

    // der: the certificate's whole DER encoding. Exceptions of the parsing pass to the caller.
    virtual void showDetails(const ByteArray& der) = 0;
};
