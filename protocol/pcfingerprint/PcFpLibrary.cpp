/*
 * Keeps one process-wide table of 32 slot hashes and derives every output from it. CollectPcFpData
 * gives each slot the hash of its own number, then overwrites five slots with hashes of host name,
 * uname text, CPU vendor and signature, disk description and user id. GetIdentifiers and
 * GetAuthenticator hash labels with slot contents, and Enroll encrypts the whole table with
 * AES-256-CBC and appends an HMAC. Init must run before these, since they read the table as it
 * stands.
 */
#include "protocol/pcfingerprint/PcFpLibrary.h"

#include "protocol/pcfingerprint/cCBC_AES256.h"
#include "protocol/pcfingerprint/cHMAC_SHA256.h"
#include "protocol/pcfingerprint/cSHA256.h"
#include "protocol/pcfingerprint/WordConversions.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace PcFp {

const char* const LibraryVersion = "Linux 0.5a";

namespace {

// Zero until Init; read by GetIdentifiers, GetAuthenticator and Enroll, changed by ModifyPcDna and
// zeroed by Close.
Table pcDna = {};

// Only these five slots get collected data; the other 27 keep the hash of their slot number.
enum Slot { kHostName = 0, kSystemName = 1, kCpuId = 2, kDiskInfo = 5, kUserId = 12 };

// The enrolment keys are fixed for the product (the server stores enrolments under them):
//   encryption key     = SHA-256("PcFpEnrolmentEncryptionKey" || IV)
//   authentication key = SHA-256("PcFpEnrolmentAuthenticationKey")
const char kEncryptionKeyPiece[] = "PcFpEnrolmentEncryptionKey";
const char kAuthenticationKeyPiece[] = "PcFpEnrolmentAuthenticationKey";

// SHA-256 of first followed by second; a zero second length skips that piece, so Enroll can pass
// nullptr there.
void sha256(const unsigned char* first, unsigned int firstLength, const unsigned char* second,
            unsigned int secondLength, unsigned char* out)
{
    cSHA256 sha;
    sha.Process(first, firstLength);
    sha.Process(second, secondLength);
    sha.Finalize(out, 32);
}

// Reads up to the collection buffer's size, stopping at the end or at a byte 0xFF (not stored); drops one
// final line end. A file that fills the buffer without a final line end reports nothing.
int readCollectorFile(std::FILE* file, unsigned char* buffer)
{
    int stored = 0;
    int c;
    while (stored < kCollectionBufferSize && (c = std::fgetc(file)) != EOF && c != 0xFF)
        buffer[stored++] = static_cast<unsigned char>(c);
    // Only one line end is dropped: host plus a newline gives 4 bytes, two trailing newlines keep
    // the first, and a trailing carriage return stays.
    if (stored > 0 && buffer[stored - 1] == '\n')
        return stored - 1;
    return stored == kCollectionBufferSize ? 0 : stored;
}

int collectFile(const std::string& path, unsigned char* buffer)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    const int length = readCollectorFile(file, buffer);
    std::fclose(file);
    return length;
}

int collectText(const std::string& text, unsigned char* buffer)
{
    // Text longer than the buffer is cut to its first 2000 bytes; no terminator is written, only
    // the returned length counts.
    const std::size_t length = text.size() < std::size_t(kCollectionBufferSize) ? text.size() : kCollectionBufferSize;
    std::memcpy(buffer, text.data(), length);
    return static_cast<int>(length);
}

int CollectHostName(const MachineSources& sources, unsigned char* buffer)
{
    return collectFile(sources.hostNameFile, buffer);
}

int CollectSystemName(const MachineSources& sources, unsigned char* buffer)
{
    std::string fields[5];
    if (!sources.systemName || !sources.systemName(fields))
        return 0;
    // Joined with a space, hyphen and space in uname order, e.g. fields A to E give A - B - C - D
    // - E.
    return collectText(fields[0] + " - " + fields[1] + " - " + fields[2] + " - " + fields[3] + " - " + fields[4],
                       buffer);
}

int CollectCpuId(const MachineSources& sources, unsigned char* buffer)
{
    std::string vendor;
    unsigned int signature = 0;
    if (!sources.cpuId || !sources.cpuId(vendor, signature))
        return 0;
    char text[32];
    // Appends a space and eight upper-case hex digits: signature 0x906EA gives " 000906EA", so a
    // 12-byte vendor yields 21 bytes.
    std::snprintf(text, sizeof text, " %08X", signature);
    return collectText(vendor + text, buffer);
}

int CollectDiskInfo(const MachineSources& sources, unsigned char* buffer)
{
    for (const std::string& path : sources.diskFiles) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            continue;
        const int length = readCollectorFile(file, buffer);
        std::fclose(file);
        return length;
    }
    return 0;
}

int CollectUserId(const MachineSources& sources, unsigned char* buffer)
{
    if (!sources.userId)
        return 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lu", sources.userId());
    return collectText(text, buffer);
}

} // namespace

// Empty, null or NUL-first text falls back to hashing the slot number as four little-endian bytes,
// e.g. slot 5 hashes 05 00 00 00, so missing data still gives each slot a distinct value.
void HashFingerprint(const unsigned char* text, int length, int slot, unsigned char* out)
{
    cSHA256 sha;
    if (length <= 0 || text == nullptr || text[0] == 0) {
        unsigned char number[4];
        WordToBytesLittleEndian(static_cast<unsigned int>(slot), number);
        sha.Process(number, sizeof number);
    } else {
        sha.Process(text, static_cast<unsigned int>(length));
    }
    sha.Finalize(out, kSlotSize);
}

void IntToStr2(int number, char* out)
{
    // Wraps any int into 0..99 before writing two digits: 7 gives 07, 123 gives 23 and -3 gives
    // 97.
    const int value = ((number % 100) + 100) % 100;
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

void CollectPcFpData(Table table, const MachineSources& sources)
{
    // Prefills every slot with its fallback hash, so slots without a collector are defined and
    // never keep an earlier Init's data.
    for (int slot = 0; slot < kSlots; ++slot)
        HashFingerprint(nullptr, 0, slot, table[slot]);

    struct Collector {
        int slot;
        int (*collect)(const MachineSources&, unsigned char*);
    };
    static const Collector collectors[] = {
        {kHostName, CollectHostName}, {kSystemName, CollectSystemName}, {kCpuId, CollectCpuId},
        {kDiskInfo, CollectDiskInfo}, {kUserId, CollectUserId},
    };
    // Shared by all collectors; each writes from the start and only its returned length is hashed,
    // so an earlier collector's leftovers are never read.
    unsigned char buffer[kCollectionBufferSize];
    for (const Collector& collector : collectors) {
        const int length = collector.collect(sources, buffer);
        HashFingerprint(buffer, length, collector.slot, table[collector.slot]);
    }
    explicit_bzero(buffer, sizeof buffer);
}

const char* Init()
{
    return Init(MachineSources::system());
}

const char* Init(const MachineSources& sources)
{
    CollectPcFpData(pcDna, sources);
    return LibraryVersion;
}

void GetIdentifiers(unsigned char* identifiers)
{
    // The XX is overwritten per slot, e.g. slot 7 hashes PcFpIdentifier07; labelLength excludes
    // the terminator.
    unsigned char label[] = "PcFpIdentifierXX";
    const unsigned int labelLength = sizeof label - 1;
    for (int slot = 0; slot < kSlots; ++slot) {
        IntToStr2(slot, reinterpret_cast<char*>(label) + labelLength - 2);
        // Identifier i is SHA-256 of label i followed by slot i, written at offset 32·i, so the
        // output needs 1024 bytes.
        sha256(label, labelLength, pcDna[slot], kSlotSize, identifiers + kSlotSize * slot);
    }
}

// Bit i of mask includes slot i, e.g. mask 5 takes slots 0 and 2 in slot order; mask and salt are
// hashed first, so equal slots under another mask or salt give another authenticator.
void GetAuthenticator(std::uint32_t mask, const unsigned char* salt, unsigned char* authenticator)
{
    static const char label[] = "PcFpAuthenticator";
    unsigned char maskBytes[4];
    WordToBytesLittleEndian(mask, maskBytes);
    cSHA256 sha;
    sha.Process(reinterpret_cast<const unsigned char*>(label), sizeof label - 1);
    sha.Process(maskBytes, sizeof maskBytes);
    sha.Process(salt, kSaltSize);
    for (int slot = 0; slot < kSlots; ++slot) {
        if (mask >> slot & 1u)
            sha.Process(pcDna[slot], kSlotSize);
    }
    sha.Finalize(authenticator, kSlotSize);
}

void Enroll(const unsigned char* iv, unsigned char* enrolment)
{
    // Layout: 1024 bytes of CBC ciphertext of the table, then a 32-byte HMAC over that ciphertext.
    std::memset(enrolment, 0, kEnrolmentSize);
    unsigned char encryptionKey[32];
    unsigned char authenticationKey[32];
    sha256(reinterpret_cast<const unsigned char*>(kEncryptionKeyPiece), sizeof kEncryptionKeyPiece - 1, iv, kIvSize,
           encryptionKey);
    sha256(reinterpret_cast<const unsigned char*>(kAuthenticationKeyPiece), sizeof kAuthenticationKeyPiece - 1,
           nullptr, 0, authenticationKey);
    {
        // Scoped so the cipher object, whose cAES256 member clears its schedules in its
        // destructor, is gone before the MAC is computed.
        cCBC_AES256 cbc;
        cbc.KeySetup(encryptionKey);
        cbc.Encrypt(iv, &pcDna[0][0], enrolment, kTableSize);
    }
    cHMAC_SHA256 hmac;
    hmac.KeySetup(authenticationKey);
    hmac.Process(enrolment, kTableSize);
    hmac.Finalize(enrolment + kTableSize, kSlotSize);
    explicit_bzero(encryptionKey, sizeof encryptionKey);
    explicit_bzero(authenticationKey, sizeof authenticationKey);
    hmac.KeySetup(authenticationKey); // leaves no copy of the key in the pads
}

void Close()
{
    std::memset(pcDna, 0, sizeof pcDna);
}

void ModifyPcDna(int slot)
{
    // Flips the low bit of the slot's first byte; a second call restores it, and slot numbers
    // outside 0..31 are ignored.
    if (slot >= 0 && slot < kSlots)
        pcDna[slot][0] ^= 1;
}

std::uint64_t ReadCpuClockTickCounter()
{
#if defined(__i386__) || defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
}

} // namespace PcFp
