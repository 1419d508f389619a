/*
 * Wraps the PcFp library. Each constructor runs the library's Init, either on this machine or on
 * the given sources, which fills the table the library holds. Each getter then sizes a zero-filled
 * buffer from a library constant and lets the library write into it. Enroll and
 * CalculatePcFpAuthenticator check their input length before calling the library, and throw
 * std::runtime_error on a mismatch.
 */
#include "protocol/PcFingerprintProvider.h"

#include "protocol/pcfingerprint/PcFpLibrary.h"

#include <stdexcept>

PcFingerprintProvider::PcFingerprintProvider()
{
    PcFp::Init();
}

PcFingerprintProvider::PcFingerprintProvider(const PcFp::MachineSources& sources)
{
    PcFp::Init(sources);
}

ByteArray PcFingerprintProvider::GetIdentifiers()
{
    // The library writes exactly kTableSize bytes through data(). The vector must already have
    // that size, which is why it is built zero-filled instead of reserved.
    ByteArray identifiers(PcFp::kTableSize, 0);
    PcFp::GetIdentifiers(identifiers.data());
    return identifiers;
}

QString PcFingerprintProvider::GetLibraryIdentifier()
{
    // LibraryVersion is a narrow C string, so it is decoded with the local 8-bit encoding.
    return QString::fromLocal8Bit(PcFp::LibraryVersion);
}

ByteArray PcFingerprintProvider::Enroll(const ByteArray_constSlice& iv)
{
    // The library reads kIvSize bytes from iv.data(), so a shorter slice must be refused before
    // the call.
    if (iv.size() != PcFp::kIvSize)
        throw std::runtime_error(
            "Error during calculation of PC Fingerprint: IV was not 16 bytes long as expected");
    ByteArray enrolment(PcFp::kEnrolmentSize, 0);
    PcFp::Enroll(iv.data(), enrolment.data());
    return enrolment;
}

ByteArray PcFingerprintProvider::CalculatePcFpAuthenticator(std::uint32_t slotMask, const ByteArray_constSlice& salt)
{
    // Same guard as for the IV: GetAuthenticator reads kSaltSize bytes from salt.data().
    if (salt.size() != PcFp::kSaltSize)
        throw std::runtime_error(
            "Error during calculation of PC Fingerprint: Challenge Salt was not 16 bytes long as expected");
    ByteArray authenticator(PcFp::kSlotSize, 0);
    PcFp::GetAuthenticator(slotMask, salt.data(), authenticator.data());
    return authenticator;
}
