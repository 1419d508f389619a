// Hashing an open stream from its current position to its end.

#include "crypto/hashes/HashMechanism.h"

#include "crypto/constant_time.h"

#include <cstring>
#include <sys/types.h>

namespace {

// The byte count from the current position to the end, leaving the position unchanged; -1 when the stream
// cannot seek (a pipe or terminal has no length to measure).
off_t remainingLength(FILE* stream)
{
    const off_t start = ftello(stream);
    if (start < 0 || fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(stream);
    if (fseeko(stream, start, SEEK_SET) != 0 || end < start)
        return -1;
    return end - start;
}

} // namespace

int hash_file(unsigned id, int paddingCode, FILE* stream, uint8_t* out)
{
    return hash_file_i(id, paddingCode, nullptr, stream, out);
}

int hash_file_i(unsigned id, int paddingCode, const uint8_t* initialValue, FILE* stream, uint8_t* out)
{
    const off_t length = remainingLength(stream);
    if (length < 0)
        return MAP_FILE_IO;

    hash_context ctx;
    int status = start_hash(id, &ctx);
    if (status != MAP_OK)
        return status;
    if (initialValue != nullptr)
        std::memcpy(ctx.chainingState, initialValue, hash_digestLength(id));

    // One block per read, into a buffer that holds the largest block (128 bytes for SHA-384 and SHA-512).
    const uint32_t blockLength = hash_blockLength(id);
    uint8_t buffer[kHashMaxBlockLength];
    const uint64_t wholeBlocks = uint64_t(length) / blockLength;
    const size_t rest = size_t(uint64_t(length) % blockLength);
    for (uint64_t i = 0; i < wholeBlocks && status == MAP_OK; ++i) {
        if (std::fread(buffer, 1, blockLength, stream) != blockLength)
            status = MAP_FILE_IO;
        else
            status = do_hash(id, &ctx, buffer, blockLength);
    }
    if (status == MAP_OK && rest > 0 && std::fread(buffer, 1, rest, stream) != rest)
        status = MAP_FILE_IO;
    if (status == MAP_OK)
        status = stop_hash(id, &ctx, paddingCode, buffer, uint32_t(rest), out);

    ct::wipe(buffer, sizeof buffer);
    ct::wipe(&ctx, sizeof ctx);
    return status;
}
