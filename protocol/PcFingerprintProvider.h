#pragma once

#include "cpp_modules/ByteArray.h"

#include <QString>

#include <cstdint>

namespace PcFp {
struct MachineSources;
}

// The PC fingerprint for the long-term protocol: identifiers, enrolment and authenticator of this computer.
// The table lives in the library (process-wide); building a provider collects it again.
class PcFingerprintProvider {
public:
    PcFingerprintProvider();
    // Collects from the given sources instead of the machine's own.
    explicit PcFingerprintProvider(const PcFp::MachineSources& sources);

    // 1024 bytes: identifier i at byte 32 * i.
    static ByteArray GetIdentifiers();
    static QString GetLibraryIdentifier();
    // 1056 bytes: the table enciphered under the 16-byte IV, then its MAC.
    ByteArray Enroll(const ByteArray_constSlice& iv);
    // 32 bytes over the slots whose mask bits are set, salted with 16 bytes.
    ByteArray CalculatePcFpAuthenticator(std::uint32_t slotMask, const ByteArray_constSlice& salt);
};
