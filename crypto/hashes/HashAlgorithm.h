#pragma once
// Library-internal description of one hash mechanism id: its lengths and, for the implemented ids, the
// functions that the generic buffering of the mechanism calls.

#include "crypto/hashes/HashMechanism.h"

#include <cstddef>

namespace hash_detail {

enum class LengthField { None, LittleEndian64, BigEndian64, BigEndian128 };

struct HashAlgorithm {
    uint32_t digestLength;
    uint32_t blockLength;
    // Sets the chaining state to the initial value. Null for the ids that answer their lengths only.
    void (*initialise)(hash_context& ctx);
    // Compresses whole blocks into the chaining state.
    void (*compress)(hash_context& ctx, const uint8_t* blocks, size_t blockCount);
    // Standard ids: how the length padding ends, and the digest from the chaining state (which stays as is).
    LengthField lengthField;
    void (*output)(const hash_context& ctx, uint8_t* digest);
    // DES-based ids: completes the last block by the padding code and writes the digest.
    void (*finish)(hash_context& ctx, int paddingCode, uint8_t* out);
};

// The entry for id, or null above 13.
const HashAlgorithm* hashAlgorithm(unsigned id);

// Appends len input bytes to the context: whole blocks are compressed, the rest waits in the pending block.
void absorb(const HashAlgorithm& algorithm, hash_context& ctx, const uint8_t* data, size_t len);

// The standard ids.
extern const HashAlgorithm kMd5Algorithm;
extern const HashAlgorithm kSha1Algorithm;
extern const HashAlgorithm kRmd160Algorithm;
extern const HashAlgorithm kSha256Algorithm;
extern const HashAlgorithm kSha224Algorithm;
extern const HashAlgorithm kSha384Algorithm;
extern const HashAlgorithm kSha512Algorithm;

// The DES-based ids (MDC-2, MDC-4, the two-key hash and the single-length hash).
extern const HashAlgorithm kMdc2Algorithm;
extern const HashAlgorithm kMdc4Algorithm;
extern const HashAlgorithm kDesTwoKeysAlgorithm;
extern const HashAlgorithm kDesSingleAlgorithm;

} // namespace hash_detail
