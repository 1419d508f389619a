/*
 * Decides whether the SHA compressions use the SHA extensions: the hardware and portable-request
 * checks run once, and a test flag may override the result.
 */
#include "crypto/hashes/ShaExtensions.h"

#include "crypto/portable_request.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include "crypto/cpu_x86.h"
#endif

namespace {

bool processorHasShaExtensions()
{
#if defined(__x86_64__) || defined(__i386__)
    return cpu_x86_has(kCpuSsse3 | kCpuSse41) && cpu_x86_has7(kCpuSha);
#else
    return false;
#endif
}

std::atomic<bool> forcedPortable{false};

} // namespace

bool hash_shaExtensionsActive()
{
    // Initialised on the first call only, so later changes to the portable request have no effect.
    static const bool available = !crypto_portable_requested() && processorHasShaExtensions();
    return available && !forcedPortable.load(std::memory_order_relaxed);
}

void hash_forcePortable(bool portable)
{
    forcedPortable.store(portable, std::memory_order_relaxed);
}
