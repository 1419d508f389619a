/*
 * Adapts the library's C hash mechanism to Hasher: the constructor starts a context for the mode,
 * Process feeds it through do_hash, and GetResult ends it with stop_hash. Any status other than
 * MAP_OK is logged with its source line and then thrown as MapException.
 */
#include "crypto/hashers/TolvenarHasher.h"

#include "crypto/bigint/mapexception.h"
#include "logging/SimpleLogManager.h"

#include <algorithm>
#include <limits>
#include <string>
#include <strings.h>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("hashers/TolvenarHasher.cpp");

// Returns quietly on MAP_OK; otherwise it logs the text, the status and the caller's line, then
// throws through throwOnMapFailure.
void throwOnFailure(int line, int status, const char* text)
{
    if (status == MAP_OK)
        return;
    logger->Error(line, (std::string(text) + " rv=" + std::to_string(status)).c_str());
    throwOnMapFailure(status, text);
}

} // namespace

TolvenarHasher::TolvenarHasher(HashMode mode)
    : mode(mode)
{
    throwOnFailure(__LINE__, start_hash(mode, &context), "start_hash failed");
}

// The context may hold the tail of secret input (key blocks, credentials).
TolvenarHasher::~TolvenarHasher()
{
    explicit_bzero(&context, sizeof context);
}

void TolvenarHasher::Process(ByteArray_constSlice const& data)
{
    // The mechanism counts in 32 bits; longer slices go in pieces.
    const unsigned char* bytes = data.data();
    size_t remaining = data.size();
    // The do-while runs once even for an empty slice, which passes do_hash a zero length. A slice
    // of 2^32 + 5 bytes goes in as 4294967295 bytes and then 6.
    do {
        const uint32_t piece = uint32_t(std::min<size_t>(remaining, std::numeric_limits<uint32_t>::max()));
        throwOnFailure(__LINE__, do_hash(mode, &context, bytes, piece), "do_hash failed");
        bytes += piece;
        remaining -= piece;
    } while (remaining > 0);
}

ByteArray TolvenarHasher::GetResult()
{
    // The buffer is sized by the mode's digest length. The padding code is 0 and there is no
    // trailing data, because all input arrived through Process.
    ByteArray result(hash_digestLength(mode), 0);
    throwOnFailure(__LINE__, stop_hash(mode, &context, 0, nullptr, 0, result.data()), "stop_hash failed");
    return result;
}
