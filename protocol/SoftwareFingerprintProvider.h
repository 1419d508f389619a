#pragma once

#include "cpp_modules/ByteArray.h"

// The software fingerprint that the client mixes into the first SRP exchange.
class SoftwareFingerprintProvider {
public:
    virtual ~SoftwareFingerprintProvider() = default;
    virtual ByteArray softwareFingerprint() = 0;
};

// SHA-256 of the running program's own file, computed once at construction.
class SoftwareFingerprintProviderImpl : public SoftwareFingerprintProvider {
public:
    SoftwareFingerprintProviderImpl();

    ByteArray softwareFingerprint() override;

    // A file that cannot be read counts as empty (the server then refuses the fingerprint).
    static ByteArray calculateSoftwareFingerprint();
    static ByteArray calculateSoftwareFingerprint(const char* path);

private:
    const ByteArray fingerprint_;
};
