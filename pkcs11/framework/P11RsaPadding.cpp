// RSA encodings of the framework's mechanisms (PKCS#1 v2.1): MGF1, EMSA-PSS, the v1.5 blocks and OAEP with
// SHA-1. The decoders of decrypted blocks (type 2 and OAEP) run through the whole block and decide once at the
// end, so neither their time nor their answer says which check failed.
#include "pkcs11/framework/P11RsaPadding.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "crypto/constant_time.h"
#include "crypto/hashes/HashMechanism.h"
#include "pkcs11/framework/P11Session.h"

namespace {

// The SHA-1 digest length; OAEP here uses SHA-1 both for the label hash and inside MGF1.
constexpr CK_ULONG kSha1Length = 20;
// The least number of non-zero filler bytes that a type-2 block must carry before its zero
// separator.
constexpr CK_ULONG kMinimumType2Filler = 8;

// The hash functions take 32-bit lengths, so longer inputs are refused.
bool fitsHashLength(CK_ULONG length) { return length <= std::numeric_limits<uint32_t>::max(); }

// out := Hash(part1 || part2 || part3); a part may be empty (null, 0).
CK_RV hashParts(unsigned hashId, const CK_BYTE* part1, CK_ULONG length1, const CK_BYTE* part2, CK_ULONG length2,
                const CK_BYTE* part3, CK_ULONG length3, CK_BYTE* out)
{
    // The && chain below stops at the first failing hash call, and the context is wiped whether or
    // not the chain completed.
    if (!fitsHashLength(length1) || !fitsHashLength(length2) || !fitsHashLength(length3))
        return CKR_GENERAL_ERROR;
    hash_context context{};
    const bool ok = start_hash(hashId, &context) == 0 &&
                    do_hash(hashId, &context, part1, static_cast<uint32_t>(length1)) == 0 &&
                    do_hash(hashId, &context, part2, static_cast<uint32_t>(length2)) == 0 &&
                    stop_hash(hashId, &context, 0, part3, static_cast<uint32_t>(length3), out) == 0;
    ct::wipe(&context, sizeof context);
    return ok ? CKR_OK : CKR_GENERAL_ERROR;
}

// Bits of the first byte that lie beyond emBits: the leftmost 8 * emLen - emBits.
CK_BYTE topBitsMask(CK_ULONG emBits, CK_ULONG emLength)
{
    // For example, emBits 1023 with emLength 128 leaves 1 unused bit, and (0xFF00 >> 1) truncated
    // to a byte is 0x80. With 0 unused bits, the mask is 0x00.
    const CK_ULONG unused = 8 * emLength - emBits; // 0 .. 7
    return static_cast<CK_BYTE>(0xFF00u >> unused);
}

} // namespace

// Maps only the four known statuses; any other status becomes CKR_GENERAL_ERROR.
CK_RV maperror2p11error(int status)
{
    switch (status) {
    case MAP_OK:
        return CKR_OK;
    case MAP_ALLOCATION:
        return CKR_HOST_MEMORY;
    case MAP_SIGNATURE_NOT_VERIFIED:
        return CKR_SIGNATURE_INVALID;
    case MAP_FILE_IO:
        return CKR_DEVICE_ERROR;
    default:
        return CKR_GENERAL_ERROR;
    }
}

// destination may be the same buffer as first or second; each byte is read before it is written.
void I_XOR(CK_BYTE* destination, const CK_BYTE* first, const CK_BYTE* second, CK_ULONG length)
{
    for (CK_ULONG i = 0; i < length; ++i)
        destination[i] = static_cast<CK_BYTE>(first[i] ^ second[i]);
}

// Builds the mask as Hash(seed || C) for C = 0, 1, 2, ..., with C as 4 big-endian bytes. Whole
// digests go straight into the mask, and only the final partial one passes through the scratch
// block. For example, SHA-1 with maskLength 107 writes five whole digests (100 bytes) and 7 bytes
// of the sixth.
CK_RV MGF1(unsigned hashId, const CK_BYTE* seed, CK_ULONG seedLength, CK_BYTE* mask, CK_ULONG maskLength)
{
    if (maskLength == 0)
        return CKR_OK;
    const CK_ULONG hLength = hash_digestLength(hashId);
    // A digest length of 0 means an unknown hash id.
    if (hLength == 0)
        return CKR_GENERAL_ERROR;
    CK_BYTE block[kHashMaxDigestLength];
    CK_ULONG done = 0;
    CK_RV rv = CKR_OK;
    for (uint32_t counter = 0; done < maskLength && rv == CKR_OK; ++counter) {
        const CK_BYTE counterBytes[4] = {static_cast<CK_BYTE>(counter >> 24), static_cast<CK_BYTE>(counter >> 16),
                                         static_cast<CK_BYTE>(counter >> 8), static_cast<CK_BYTE>(counter)};
        const CK_ULONG step = maskLength - done < hLength ? maskLength - done : hLength;
        CK_BYTE* target = step == hLength ? mask + done : block;
        rv = hashParts(hashId, seed, seedLength, counterBytes, sizeof counterBytes, nullptr, 0, target);
        if (rv == CKR_OK && target == block)
            std::memcpy(mask + done, block, step);
        done += step;
    }
    ct::wipe(block, sizeof block);
    return rv;
}

CK_RV MGF1_SHA1(const CK_BYTE* seed, CK_ULONG seedLength, CK_BYTE* mask, CK_ULONG maskLength)
{
    return MGF1(HASH_SHA1, seed, seedLength, mask, maskLength);
}

CK_RV EMSA_PSS_ENCODE(const CK_BYTE* mHash, CK_ULONG mHashLength, CK_BYTE* block, CK_ULONG* blockLength,
                      CK_ULONG emBits, unsigned hashId, unsigned mgfHashId, CK_ULONG saltLength,
                      P11Session* session)
{
    if (blockLength == nullptr || emBits > std::numeric_limits<CK_ULONG>::max() - 7)
        return CKR_ARGUMENTS_BAD;
    const CK_ULONG emLength = (emBits + 7) / 8;
    // A null block asks only for the size, ceil(emBits / 8).
    if (block == nullptr) {
        *blockLength = emLength;
        return CKR_OK;
    }
    if (*blockLength < emLength) {
        *blockLength = emLength;
        return CKR_BUFFER_TOO_SMALL;
    }
    const CK_ULONG hLength = hash_digestLength(hashId);
    if (hLength == 0)
        return CKR_MECHANISM_INVALID;
    // 8 (hLen + sLen + 1) >= emBits, written so that a huge sLen cannot wrap.
    if (mHashLength != hLength || saltLength > emBits / 8 || 8 * (hLength + saltLength + 1) >= emBits)
        return CKR_DATA_LEN_RANGE;

    // One spare byte keeps the allocation non-empty when the salt length is 0.
    std::unique_ptr<CK_BYTE[]> salt(new (std::nothrow) CK_BYTE[saltLength + 1]);
    if (!salt)
        return CKR_HOST_MEMORY;
    CK_RV rv = saltLength == 0 ? CKR_OK : P11Session_generateRandom(session, salt.get(), saltLength);
    // Layout: maskedDB (dbLength bytes) || H || 0xBC. For example, emBits 2047 with SHA-256 and a
    // 32-byte salt gives emLength 256 and dbLength 223. The 0x01 byte goes at 190, the salt at
    // 191..222, H at 223..254 and 0xBC at 255.
    const CK_ULONG dbLength = emLength - hLength - 1;
    CK_BYTE* h = block + dbLength;
    static const CK_BYTE kZeros[8] = {};
    if (rv == CKR_OK)
        rv = hashParts(hashId, kZeros, sizeof kZeros, mHash, mHashLength, salt.get(), saltLength, h);
    if (rv == CKR_OK)
        rv = MGF1(mgfHashId, h, hLength, block, dbLength);
    if (rv == CKR_OK) {
        // DB = PS (zeros) || 0x01 || salt, laid over the mask.
        block[dbLength - saltLength - 1] ^= 0x01;
        I_XOR(block + dbLength - saltLength, block + dbLength - saltLength, salt.get(), saltLength);
        // Clears the bits beyond emBits, as topBitsMask selects them.
        block[0] &= static_cast<CK_BYTE>(~topBitsMask(emBits, emLength));
        block[emLength - 1] = 0xBC;
        *blockLength = emLength;
    }
    ct::wipe(salt.get(), saltLength + 1);
    return rv;
}

// Unlike the decryption decoders, each check here returns as soon as it fails.
CK_RV EMSA_PSS_VERIFY(const CK_BYTE* mHash, CK_ULONG mHashLength, const CK_BYTE* block, CK_ULONG blockLength,
                      CK_ULONG emBits, unsigned hashId, unsigned mgfHashId, CK_ULONG saltLength)
{
    const CK_ULONG hLength = hash_digestLength(hashId);
    if (hLength == 0)
        return CKR_MECHANISM_INVALID;
    // The block must be exactly ceil(emBits / 8) bytes long.
    if (emBits > std::numeric_limits<CK_ULONG>::max() - 7 || mHashLength != hLength ||
        blockLength != (emBits + 7) / 8)
        return CKR_DATA_LEN_RANGE;
    const CK_ULONG emLength = blockLength;
    const CK_BYTE topMask = topBitsMask(emBits, emLength);
    // Applies the encoder's length rule again, then checks the 0xBC trailer and that the bits
    // beyond emBits are clear.
    if (saltLength > emBits / 8 || 8 * (hLength + saltLength + 1) >= emBits || block[emLength - 1] != 0xBC ||
        (block[0] & topMask) != 0)
        return CKR_SIGNATURE_INVALID;

    const CK_ULONG dbLength = emLength - hLength - 1;
    const CK_BYTE* h = block + dbLength;
    std::unique_ptr<CK_BYTE[]> db(new (std::nothrow) CK_BYTE[dbLength]);
    if (!db)
        return CKR_HOST_MEMORY;
    // Recovers DB as maskedDB xor MGF(H), then clears the bits beyond emBits, as the encoder did.
    CK_RV rv = MGF1(mgfHashId, h, hLength, db.get(), dbLength);
    if (rv != CKR_OK)
        return rv;
    I_XOR(db.get(), db.get(), block, dbLength);
    db[0] &= static_cast<CK_BYTE>(~topMask);
    // The padding length is dbLength - saltLength - 1, so the 0x01 byte sits at that index and the
    // salt fills the rest of DB. In the example above, that index is 190.
    const CK_ULONG zeros = emLength - hLength - saltLength - 2;
    for (CK_ULONG i = 0; i < zeros; ++i) {
        if (db[i] != 0)
            return CKR_SIGNATURE_INVALID;
    }
    if (db[zeros] != 0x01)
        return CKR_SIGNATURE_INVALID;
    static const CK_BYTE kZeros[8] = {};
    CK_BYTE hPrime[kHashMaxDigestLength];
    rv = hashParts(hashId, kZeros, sizeof kZeros, mHash, mHashLength, db.get() + dbLength - saltLength, saltLength,
                   hPrime);
    if (rv != CKR_OK)
        return rv;
    // Compares H' with H in constant time.
    return ct::bytesEqual(hPrime, h, hLength) ? CKR_OK : CKR_SIGNATURE_INVALID;
}

// Writes 00 || type || filler || 00 || data and returns -1 on any failure. Type 1 pads with 0xFF
// bytes, and type 2 pads with random bytes from the session. The filler is blockLength -
// dataLength - 3 bytes long.
int pkcs11_pad_pkcs1_block(int type, CK_BYTE* block, CK_ULONG blockLength, const CK_BYTE* data,
                           CK_ULONG dataLength, P11Session* session)
{
    if ((type != 1 && type != 2) || dataLength > blockLength || blockLength - dataLength < 3)
        return -1;
    const CK_ULONG fillerLength = blockLength - dataLength - 3;
    CK_BYTE* filler = block + 2;
    if (type == 1) {
        std::memset(filler, 0xFF, fillerLength);
    } else {
        if (session == nullptr || P11Session_generateRandom(session, filler, fillerLength) != CKR_OK)
            return -1;
        for (CK_ULONG i = 0; i < fillerLength; ++i) {
            // Redraws each zero filler byte one byte at a time until it is non-zero, so no filler
            // byte can look like the separator.
            while (filler[i] == 0) {
                if (P11Session_generateRandom(session, filler + i, 1) != CKR_OK)
                    return -1;
            }
        }
    }
    block[0] = 0x00;
    block[1] = static_cast<CK_BYTE>(type);
    block[2 + fillerLength] = 0x00;
    if (dataLength > 0) // empty data may come as a null pointer
        std::memmove(block + 3 + fillerLength, data, dataLength);
    return 0;
}

namespace {

// Type 2: the whole block is read whatever it holds; one answer at the end.
int unpadType2(const CK_BYTE* block, CK_ULONG blockLength, CK_BYTE* out, CK_ULONG* outLength)
{
    // The block must hold 00 02, at least eight filler bytes and the separator: 11 bytes at least.
    // The upper cap keeps every index within unsigned range.
    if (blockLength < 3 + kMinimumType2Filler || blockLength > std::numeric_limits<int32_t>::max())
        return -1;
    const unsigned length = static_cast<unsigned>(blockLength);
    // good, lookingForZero and isZero are all-ones or all-zero masks. The loop records the index
    // of the first zero byte from index 2 onward, without branching on the block's contents.
    unsigned good = ct::equalMask(block[0], 0) & ct::equalMask(block[1], 2);
    unsigned zeroIndex = 0;
    unsigned lookingForZero = ~0u;
    for (unsigned i = 2; i < length; ++i) {
        const unsigned isZero = ct::isZeroMask(block[i]);
        zeroIndex |= i & lookingForZero & isZero;
        lookingForZero &= ~isZero;
    }
    good &= ~lookingForZero;                                     // a separator was found
    // The separator must sit at index 10 or later, so indices 2..9 hold the eight filler bytes.
    good &= ~ct::lessMask(zeroIndex, 2 + kMinimumType2Filler); // after eight filler bytes at least
    if (!good)
        return -1;
    // For example, a 128-byte block with its separator at index 10 carries 117 data bytes.
    const CK_ULONG dataLength = blockLength - zeroIndex - 1;
    // A null out asks only for the length. A short buffer returns -1 with *outLength unchanged.
    if (out != nullptr) {
        if (*outLength < dataLength)
            return -1;
        std::memcpy(out, block + zeroIndex + 1, dataLength);
    }
    *outLength = dataLength;
    return 0;
}

} // namespace

int pkcs11_unpad_pkcs1_block(int type, const CK_BYTE* block, CK_ULONG blockLength, CK_BYTE* out,
                             CK_ULONG* outLength)
{
    if (block == nullptr || outLength == nullptr || type < 0 || type > 2)
        return -1;
    if (type == 2)
        return unpadType2(block, blockLength, out, outLength);
    // Types 0 and 1 are checked byte by byte with early exits. block[1] must equal the type, so
    // type 0 also requires a zero second byte.
    if (blockLength < 3 || block[0] != 0x00 || block[1] != type)
        return -1;
    CK_ULONG start = 2;
    if (type == 1) {
        // Type 1: the data begins after the first zero byte from index 2 on; a block without one
        // is refused.
        while (start < blockLength && block[start] != 0x00)
            ++start;
        if (start == blockLength)
            return -1;
        ++start; // past the separator
    } else if (block[2] == 0x00) {
        while (start < blockLength && block[start] == 0x00)
            ++start;
        if (start == blockLength)
            return -1;
    }
    const CK_ULONG dataLength = blockLength - start;
    // A null out asks only for the length. A short buffer returns -1 with *outLength unchanged.
    if (out != nullptr) {
        if (*outLength < dataLength)
            return -1;
        std::memcpy(out, block + start, dataLength);
    }
    *outLength = dataLength;
    return 0;
}

int OAEP_ENCODE_SHA1_SHA1(const CK_BYTE* message, CK_ULONG messageLength, const CK_BYTE* label,
                          CK_ULONG labelLength, CK_BYTE* block, CK_ULONG blockLength, csprgbg_state* generator)
{
    // Lays out the block as maskedSeed (20 bytes) || maskedDB, where DB = Hash(label) || zeros ||
    // 0x01 || message. The block must hold at least 41 bytes more than the message.
    if (messageLength > blockLength || blockLength - messageLength < 2 * kSha1Length + 1)
        return -1;
    // The random seed is drawn straight into the block's first 20 bytes. A generator failure
    // returns the generator's own status; other failures return -1.
    const int status = csprgbg_bytes(generator, block, kSha1Length);
    if (status != 0)
        return status;
    CK_BYTE* seed = block;
    CK_BYTE* db = block + kSha1Length;
    const CK_ULONG dbLength = blockLength - kSha1Length;
    if (hashParts(HASH_SHA1, label, labelLength, nullptr, 0, nullptr, 0, db) != CKR_OK)
        return -1;
    // For example, blockLength 127 with a 30-byte message gives dbLength 107. The label hash goes
    // at 0..19, 56 zero bytes at 20..75, 0x01 at 76 and the message at 77..106.
    std::memset(db + kSha1Length, 0, dbLength - kSha1Length - messageLength - 1);
    db[dbLength - messageLength - 1] = 0x01;
    if (messageLength > 0) // an empty message may come as a null pointer
        std::memmove(db + dbLength - messageLength, message, messageLength);

    // The mask buffer serves first as the DB mask and then, in its first 20 bytes, as the seed
    // mask; dbLength is always above 20.
    std::unique_ptr<CK_BYTE[]> mask(new (std::nothrow) CK_BYTE[dbLength]);
    if (!mask)
        return -1;
    int result = 0;
    if (MGF1_SHA1(seed, kSha1Length, mask.get(), dbLength) != CKR_OK)
        result = -1;
    if (result == 0) {
        I_XOR(db, db, mask.get(), dbLength);
        if (MGF1_SHA1(db, dbLength, mask.get(), kSha1Length) != CKR_OK)
            result = -1;
    }
    if (result == 0)
        I_XOR(seed, seed, mask.get(), kSha1Length);
    ct::wipe(mask.get(), dbLength);
    return result;
}

int OAEP_DECODE_SHA1_SHA1(const CK_BYTE* block, CK_ULONG blockLength, const CK_BYTE* label, CK_ULONG labelLength,
                          CK_BYTE* out, CK_ULONG* outLength)
{
    // The block needs more than 40 bytes, so DB has room for the label hash and the 0x01 byte. The
    // upper cap keeps every index within unsigned range.
    if (block == nullptr || outLength == nullptr || blockLength <= 2 * kSha1Length ||
        blockLength > std::numeric_limits<int32_t>::max())
        return -1;
    const CK_ULONG dbLength = blockLength - kSha1Length;
    std::unique_ptr<CK_BYTE[]> db(new (std::nothrow) CK_BYTE[dbLength]);
    if (!db)
        return -1;
    CK_BYTE seed[kSha1Length];
    CK_BYTE labelHash[kSha1Length];
    // seed = maskedSeed xor MGF1(maskedDB), then DB = maskedDB xor MGF1(seed). The XORs run even
    // after an MGF1 failure, keeping the work fixed, and a failure only clears the computed flag.
    bool computed = MGF1_SHA1(block + kSha1Length, dbLength, seed, kSha1Length) == CKR_OK;
    I_XOR(seed, seed, block, kSha1Length);
    computed = computed && MGF1_SHA1(seed, kSha1Length, db.get(), dbLength) == CKR_OK;
    I_XOR(db.get(), db.get(), block + kSha1Length, dbLength);
    computed = computed && hashParts(HASH_SHA1, label, labelLength, nullptr, 0, nullptr, 0, labelHash) == CKR_OK;

    unsigned good = computed ? ~0u : 0u;
    // good is an all-ones or all-zero mask; it needs DB to begin with the expected label hash.
    good &= ct::bytesEqualMask(db.get(), labelHash, kSha1Length);
    // The first non-zero byte after the label hash must be 0x01; the message follows it.
    unsigned oneIndex = 0;
    unsigned lookingForOne = ~0u;
    for (unsigned i = kSha1Length; i < dbLength; ++i) {
        const unsigned isZero = ct::isZeroMask(db[i]);
        const unsigned isOne = ct::equalMask(db[i], 1);
        good &= ~(lookingForOne & ~isZero & ~isOne); // another byte before the 0x01
        oneIndex |= i & lookingForOne & isOne;
        // lookingForOne stays all-ones only while the bytes are zero, so it clears at the first
        // non-zero byte. If that byte is not 0x01, good is cleared. If no non-zero byte comes, the
        // check after the loop refuses the block.
        lookingForOne &= isZero;
    }
    good &= ~lookingForOne;

    int result = -1;
    if (good) {
        const CK_ULONG messageLength = dbLength - oneIndex - 1;
        // A null out asks only for the length. A short buffer returns -1 but still reports the
        // needed length in *outLength.
        if (out == nullptr) {
            result = 0;
        } else if (*outLength >= messageLength) {
            std::memcpy(out, db.get() + oneIndex + 1, messageLength);
            result = 0;
        }
        *outLength = messageLength;
    }
    // DB and the recovered seed are wiped whether or not the block decoded.
    ct::wipe(db.get(), dbLength);
    ct::wipe(seed, sizeof seed);
    return result;
}
