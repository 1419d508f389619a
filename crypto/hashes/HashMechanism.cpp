// The incremental hash interface: the id table, start, the buffering of do_hash, the length padding of the
// standard ids and the one-shot form.

#include "crypto/hashes/HashMechanism.h"

#include "crypto/constant_time.h"
#include "crypto/hashes/HashAlgorithm.h"
#include "crypto/hashes/WordIo.h"

#include <algorithm>
#include <cstring>

namespace hash_detail {
namespace {

// Ids that only answer their lengths.
constexpr HashAlgorithm lengthsOnly(uint32_t digestLength, uint32_t blockLength)
{
    // Every function pointer stays null, so implemented() rejects these ids and start_hash,
    // do_hash and stop_hash return MAP_INVALID_PARAMETER for them; the length queries still
    // answer.
    return {digestLength, blockLength, nullptr, nullptr, LengthField::None, nullptr, nullptr};
}

// Ids 1 and 4 share this entry, which has a 16-byte digest and a 64-byte block.
constexpr HashAlgorithm kUnnamed16 = lengthsOnly(16, 64);
constexpr HashAlgorithm kMd2 = lengthsOnly(16, 16);

// The table is indexed directly by id, so an entry's position is its id; reordering it changes
// which algorithm an id selects.
const HashAlgorithm* const kAlgorithms[] = {
    &kMdc2Algorithm,        // 0
    &kUnnamed16,            // 1
    &kMd5Algorithm,         // 2
    &kSha1Algorithm,        // 3
    &kUnnamed16,            // 4
    &kMdc4Algorithm,        // 5
    &kDesTwoKeysAlgorithm,  // 6
    &kDesSingleAlgorithm,   // 7
    &kRmd160Algorithm,      // 8
    &kSha256Algorithm,      // 9
    &kSha384Algorithm,      // 10
    &kSha512Algorithm,      // 11
    &kMd2,                  // 12
    &kSha224Algorithm,      // 13
};

// Returns null above 13 and also for the lengths-only ids 1, 4 and 12, which have no initialise
// function.
const HashAlgorithm* implemented(unsigned id)
{
    const HashAlgorithm* algorithm = hashAlgorithm(id);
    return algorithm != nullptr && algorithm->initialise != nullptr ? algorithm : nullptr;
}

// The 64-bit block count is kept as two 32-bit halves; adding through a 64-bit value carries from
// low into high, so low 0xFFFFFFFF plus one block gives low 0 and high one larger.
void countBlocks(hash_context& ctx, size_t blockCount)
{
    const uint64_t count = ((uint64_t(ctx.blockCountHigh) << 32) | ctx.blockCountLow) + blockCount;
    ctx.blockCountLow = uint32_t(count);
    ctx.blockCountHigh = uint32_t(count >> 32);
}

// Every compression goes through here, so the block count that the length padding relies on never
// misses a block.
void compressAndCount(const HashAlgorithm& algorithm, hash_context& ctx, const uint8_t* blocks, size_t count)
{
    algorithm.compress(ctx, blocks, count);
    countBlocks(ctx, count);
}

// FIPS 180-2 5.1 and RFC 1321 3.1-3.2: M || 0x80 || 0...0 || bit length, to a whole number of blocks.
void finishStandard(const HashAlgorithm& algorithm, hash_context& ctx, uint8_t* out)
{
    const uint32_t blockLength = algorithm.blockLength;
    const uint32_t pending = ctx.pendingCount;
    const uint64_t blocks = (uint64_t(ctx.blockCountHigh) << 32) | ctx.blockCountLow;
    // Example: two SHA-256 blocks and 5 pending bytes give (2 * 64 + 5) * 8 = 1064 bits.
    const uint64_t bitLength = (blocks * blockLength + pending) * 8;
    const uint32_t fieldLength = algorithm.lengthField == LengthField::BigEndian128 ? 16 : 8;
    // One block is enough when the pending bytes, the 0x80 byte and the length field fit. For
    // SHA-256, 55 pending bytes give 55 + 1 + 8 = 64, one block, but 56 give 65, two blocks.
    const uint32_t total = pending + 1 + fieldLength <= blockLength ? blockLength : 2 * blockLength;

    uint8_t scratch[2 * kHashMaxBlockLength];
    std::memcpy(scratch, ctx.pendingBlock, pending);
    scratch[pending] = 0x80;
    std::memset(scratch + pending + 1, 0, total - pending - 1);
    if (algorithm.lengthField == LengthField::LittleEndian64)
        storeLittleEndian64(scratch + total - 8, bitLength);
    else
        storeBigEndian64(scratch + total - 8, bitLength);   // the upper half of a 128-bit field stays zero

    // The pending bytes now live in scratch, so the context forgets them before the padded blocks
    // are compressed.
    ctx.pendingCount = 0;
    ctx.translateFlag = 0;
    // compressAndCount also raises the block count; bitLength was taken before this, so it is
    // unaffected.
    compressAndCount(algorithm, ctx, scratch, total / blockLength);
    // Only what was written is wiped: on short messages the wiping would otherwise cost as much as a block.
    ct::wipe(scratch, total);

    uint8_t digest[kHashMaxDigestLength];
    algorithm.output(ctx, digest);
    // The digest replaces the chaining state, so the finished context holds only its result.
    std::memcpy(ctx.chainingState, digest, algorithm.digestLength);
    std::memcpy(out, digest, algorithm.digestLength);
    ct::wipe(digest, algorithm.digestLength);
}

} // namespace

// An id past the table end gives null instead of a read beyond the array.
const HashAlgorithm* hashAlgorithm(unsigned id)
{
    return id < sizeof kAlgorithms / sizeof kAlgorithms[0] ? kAlgorithms[id] : nullptr;
}

void absorb(const HashAlgorithm& algorithm, hash_context& ctx, const uint8_t* data, size_t len)
{
    const size_t blockLength = algorithm.blockLength;
    // Only untranslated input of the standard ids can be compressed straight from the caller's buffer.
    const bool direct = algorithm.finish == nullptr && ctx.translateFlag == 0;
    // Example for SHA-256 with 10 bytes pending and len 130: 54 bytes fill the pending block,
    // which is compressed; one whole block then goes straight from data, and the last 12 bytes
    // wait as pending.
    while (len > 0) {
        if (direct && ctx.pendingCount == 0 && len >= blockLength) {
            const size_t blocks = len / blockLength;
            compressAndCount(algorithm, ctx, data, blocks);
            data += blocks * blockLength;
            len -= blocks * blockLength;
            continue;
        }
        // take never exceeds the room left in the pending block, so input never lands past
        // blockLength.
        const size_t take = std::min(blockLength - ctx.pendingCount, len);
        uint8_t* pending = ctx.pendingBlock + ctx.pendingCount;
        if (ctx.translateFlag != 0) {
            // Translated bytes are mapped one at a time through the table while they are buffered,
            // which is why translated input never takes the direct path.
            for (size_t i = 0; i < take; ++i)
                pending[i] = ctx.translationTable[data[i]];
        } else {
            std::memcpy(pending, data, take);
        }
        ctx.pendingCount += uint32_t(take);
        data += take;
        len -= take;
        // A full pending block is compressed at once, so pendingCount stays below blockLength
        // between calls.
        if (ctx.pendingCount == blockLength) {
            compressAndCount(algorithm, ctx, ctx.pendingBlock, 1);
            ctx.pendingCount = 0;
        }
    }
}

} // namespace hash_detail

using namespace hash_detail;

// Returns 0 above 13; the lengths-only ids still report their lengths.
uint32_t hash_digestLength(unsigned id)
{
    const HashAlgorithm* algorithm = hashAlgorithm(id);
    return algorithm != nullptr ? algorithm->digestLength : 0;
}

uint32_t hash_blockLength(unsigned id)
{
    const HashAlgorithm* algorithm = hashAlgorithm(id);
    return algorithm != nullptr ? algorithm->blockLength : 0;
}

int start_hash(unsigned id, hash_context* ctx)
{
    return start_hash_trans(id, nullptr, ctx);
}

// initialise sets only the chaining state, and the counters, pending count and translation state
// are reset here. A table is copied into the context, so the caller's copy need not outlive the
// hash.
int start_hash_trans(unsigned id, const uint8_t* table, hash_context* ctx)
{
    const HashAlgorithm* algorithm = implemented(id);
    if (algorithm == nullptr)
        return MAP_INVALID_PARAMETER;
    algorithm->initialise(*ctx);
    ctx->blockCountLow = 0;
    ctx->blockCountHigh = 0;
    ctx->pendingCount = 0;
    ctx->hashId = id;
    if (table != nullptr) {
        std::memcpy(ctx->translationTable, table, sizeof ctx->translationTable);
        ctx->translateFlag = 1;
    } else {
        ctx->translateFlag = 0;
    }
    return MAP_OK;
}

// Does not finish the hash; bytes short of a block stay pending until a later call or stop_hash.
int do_hash(unsigned id, hash_context* ctx, const uint8_t* data, uint32_t len)
{
    const HashAlgorithm* algorithm = implemented(id);
    if (algorithm == nullptr)
        return MAP_INVALID_PARAMETER;
    absorb(*algorithm, *ctx, data, len);
    return MAP_OK;
}

// The trailing data is absorbed like do_hash input before finishing. The padding code reaches only
// the DES-based ids; the standard ids pad by their fixed rule.
int stop_hash(unsigned id, hash_context* ctx, int paddingCode, const uint8_t* data, uint32_t len, uint8_t* out)
{
    const HashAlgorithm* algorithm = implemented(id);
    if (algorithm == nullptr)
        return MAP_INVALID_PARAMETER;
    absorb(*algorithm, *ctx, data, len);
    if (algorithm->finish != nullptr)
        algorithm->finish(*ctx, paddingCode, out);
    else
        finishStandard(*algorithm, *ctx, out);
    // The finished context keeps only its result; the last partial block may be secret (an HMAC key block).
    // Input never lands beyond the algorithm's block length.
    ct::wipe(ctx->pendingBlock, algorithm->blockLength);
    return MAP_OK;
}

int hash_mes(unsigned id, int paddingCode, const uint8_t* data, uint32_t len, uint8_t* out)
{
    return hash_mes_i(id, paddingCode, nullptr, data, len, out);
}

int hash_mes_i(unsigned id, int paddingCode, const uint8_t* initialValue, const uint8_t* data, uint32_t len,
               uint8_t* out)
{
    hash_context ctx;
    // start_hash runs first, so an invalid id returns before hash_blockLength could give 0 to the
    // modulus below.
    int status = start_hash(id, &ctx);
    if (status != MAP_OK)
        return status;
    if (initialValue != nullptr)
        std::memcpy(ctx.chainingState, initialValue, hash_digestLength(id));
    // Whole blocks go to do_hash and the remainder to stop_hash; len 100 with a 64-byte block
    // gives whole 64 and 36 trailing bytes.
    const uint32_t whole = len - len % hash_blockLength(id);
    if (whole > 0)
        status = do_hash(id, &ctx, data, whole);
    if (status == MAP_OK)
        status = stop_hash(id, &ctx, paddingCode, whole > 0 ? data + whole : data, len - whole, out);
    // stop_hash has wiped the pending block; no translation table was given. The chaining state is what remains.
    ct::wipe(ctx.chainingState, sizeof ctx.chainingState);
    return status;
}
