// Table entries of the standard hash ids: each adapts a block family (INIT, BLOCK, OUT over a bare state) to
// the context, whose chaining state keeps the words in host order. The compressions run on a copy of the
// words, so the context's bytes are never read through a pointer of another type.

#include "crypto/hashes/HashAlgorithm.h"
#include "crypto/hashes/Md5Block.h"
#include "crypto/hashes/Rmd160Block.h"
#include "crypto/hashes/Sha1Block.h"
#include "crypto/hashes/Sha256Block.h"
#include "crypto/hashes/Sha512Block.h"

#include <cstring>

namespace hash_detail {
namespace {

template <typename Word, size_t Words>
struct ChainingWords {
    Word words[Words];

    explicit ChainingWords(const hash_context& ctx) { std::memcpy(words, ctx.chainingState, sizeof words); }
    void storeInto(hash_context& ctx) const { std::memcpy(ctx.chainingState, words, sizeof words); }
};

template <typename Word, size_t Words, void (*Init)(Word*)>
void initialiseWith(hash_context& ctx)
{
    Word words[Words];
    Init(words);
    std::memcpy(ctx.chainingState, words, sizeof words);
}

template <typename Word, size_t Words, void (*Compress)(Word*, const uint8_t*, size_t)>
void compressWith(hash_context& ctx, const uint8_t* blocks, size_t blockCount)
{
    ChainingWords<Word, Words> state(ctx);
    Compress(state.words, blocks, blockCount);
    state.storeInto(ctx);
}

template <typename Word, size_t Words, void (*Out)(const Word*, uint8_t*)>
void outputWith(const hash_context& ctx, uint8_t* digest)
{
    ChainingWords<Word, Words> state(ctx);
    Out(state.words, digest);
}

// MD5OUT empties the words it writes; it is handed a copy like every OUT function.
void md5Output(const hash_context& ctx, uint8_t* digest)
{
    ChainingWords<uint32_t, 4> state(ctx);
    MD5OUT(state.words, digest);
}

} // namespace

extern const HashAlgorithm kMd5Algorithm = {
    16, 64, initialiseWith<uint32_t, 4, MD5INIT>, compressWith<uint32_t, 4, md5_compressBlocks>,
    LengthField::LittleEndian64, md5Output, nullptr,
};
extern const HashAlgorithm kSha1Algorithm = {
    20, 64, initialiseWith<uint32_t, 5, SHAINIT>, compressWith<uint32_t, 5, sha1_compressBlocks>,
    LengthField::BigEndian64, outputWith<uint32_t, 5, SHAOUT>, nullptr,
};
extern const HashAlgorithm kRmd160Algorithm = {
    20, 64, initialiseWith<uint32_t, 5, RMD160INIT>, compressWith<uint32_t, 5, rmd160_compressBlocks>,
    LengthField::LittleEndian64, outputWith<uint32_t, 5, RMD160OUT>, nullptr,
};
extern const HashAlgorithm kSha256Algorithm = {
    32, 64, initialiseWith<uint32_t, 8, SHA256INIT>, compressWith<uint32_t, 8, sha256_compressBlocks>,
    LengthField::BigEndian64, outputWith<uint32_t, 8, SHA256OUT>, nullptr,
};
extern const HashAlgorithm kSha224Algorithm = {
    28, 64, initialiseWith<uint32_t, 8, SHA224INIT>, compressWith<uint32_t, 8, sha256_compressBlocks>,
    LengthField::BigEndian64, outputWith<uint32_t, 8, SHA224OUT>, nullptr,
};
extern const HashAlgorithm kSha512Algorithm = {
    64, 128, initialiseWith<uint64_t, 8, SHA512INIT>, compressWith<uint64_t, 8, sha512_compressBlocks>,
    LengthField::BigEndian128, outputWith<uint64_t, 8, SHA512OUT>, nullptr,
};
extern const HashAlgorithm kSha384Algorithm = {
    48, 128, initialiseWith<uint64_t, 8, SHA384INIT>, compressWith<uint64_t, 8, sha512_compressBlocks>,
    LengthField::BigEndian128, outputWith<uint64_t, 8, SHA384OUT>, nullptr,
};

} // namespace hash_detail
