/*
 * Keeps the one entry. Each public call takes the lock, and clearInlock zeroes all three fields,
 * so Insert drops the old entry before storing the new one.
 */
#include "pkcs11/token/DecryptionCache.h"

#include <string.h>

DecryptionCache cache;

namespace {

void wipe(DecryptionCache::Bytes* bytes)
{
    // clear() keeps the storage, so the bytes are zeroed first, with a call the compiler may not
    // drop.
    if (!bytes->empty())
        explicit_bzero(bytes->data(), bytes->size());
    bytes->clear();
}

} // namespace

DecryptionCache::~DecryptionCache()
{
    clearInlock();
}

bool DecryptionCache::TryLookUp(const Bytes& certificateId, const Bytes& input, Bytes* result) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty result counts as no entry.
    if (result_.empty() || certificateId != certificateId_ || input != input_)
        return false;
    *result = result_;
    return true;
}

void DecryptionCache::Insert(const Bytes& certificateId, const Bytes& input, const Bytes& result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clearInlock();
    certificateId_ = certificateId;
    input_ = input;
    result_ = result;
}

void DecryptionCache::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    clearInlock();
}

void DecryptionCache::clearInlock()
{
    wipe(&certificateId_);
    wipe(&input_);
    wipe(&result_);
}
