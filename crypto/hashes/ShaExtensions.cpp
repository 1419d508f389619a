#include "crypto/hashes/ShaExtensions.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

bool portableRequested()
{
    const char* value = std::getenv("TORVI_CRYPTO_PORTABLE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool processorHasShaExtensions()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
#else
    return false;
#endif
}

std::atomic<bool> forcedPortable{false};

} // namespace

bool hash_shaExtensionsActive()
{
    static const bool available = !portableRequested() && processorHasShaExtensions();
    return available && !forcedPortable.load(std::memory_order_relaxed);
}

void hash_forcePortable(bool portable)
{
    forcedPortable.store(portable, std::memory_order_relaxed);
}
