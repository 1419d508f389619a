#include "support/ReleasedBlock.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <malloc.h>

namespace {

// free() runs from the first moment of the process, before a sanitizer has set itself up: what it runs here is
// left uninstrumented, and its shared flags are read and written with the compiler's atomic built-ins.
#define NOT_INSTRUMENTED __attribute__((no_sanitize("address", "undefined")))

// Fixed storage: free() must not allocate while it records.
struct Watch {
    const void* address = nullptr;
    std::size_t length = 0;
    bool released = false;
    std::array<unsigned char, 4096> contents{};
} watched;

struct PatternWatch {
    bool active = false;
    std::size_t length = 0;
    std::array<unsigned char, 256> bytes{};
    bool found = false;
} pattern;

NOT_INSTRUMENTED void record(void* block)
{
    if (block == nullptr)
        return;
    if (block == watched.address && !watched.released) {
        std::memcpy(watched.contents.data(), block, watched.length);
        watched.released = true;
    }
    if (__atomic_load_n(&pattern.active, __ATOMIC_ACQUIRE) && !__atomic_load_n(&pattern.found, __ATOMIC_RELAXED)
        && memmem(block, malloc_usable_size(block), pattern.bytes.data(), pattern.length) != nullptr)
        __atomic_store_n(&pattern.found, true, __ATOMIC_RELAXED);
}

using FreeFunction = void (*)(void*);
FreeFunction nextFreeFunction = nullptr;
bool lookingUpNextFree = false;

} // namespace

// Gives the block to the free() that this one replaces: the sanitizer's where there is one, else the C
// library's. Finding it may itself free a block (dlsym's error text); that one block is left unfreed.
extern "C" NOT_INSTRUMENTED void free(void* block)
{
    record(block);
    FreeFunction next = __atomic_load_n(&nextFreeFunction, __ATOMIC_ACQUIRE);
    if (next == nullptr) {
        if (__atomic_exchange_n(&lookingUpNextFree, true, __ATOMIC_ACQ_REL))
            return;
        next = reinterpret_cast<FreeFunction>(dlsym(RTLD_NEXT, "free"));
        __atomic_store_n(&nextFreeFunction, next, __ATOMIC_RELEASE);
    }
    next(block);
}

void* operator new[](std::size_t size)
{
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

// Every replaceable form of the plain array pair, so that each block is taken and given back by this pair
// (the sanitizers check that they match), and given back through free(), which records it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace releasedblock {

void watch(const void* address, std::size_t length)
{
    watched.address = address;
    watched.length = std::min(length, watched.contents.size());
    watched.released = false;
}

bool released()
{
    return watched.released;
}

std::vector<unsigned char> contents()
{
    return std::vector<unsigned char>(watched.contents.begin(), watched.contents.begin() + watched.length);
}

bool releasedWiped()
{
    const std::vector<unsigned char> bytes = contents();
    return watched.released && std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

void watchFor(const std::vector<unsigned char>& bytes)
{
    __atomic_store_n(&pattern.active, false, __ATOMIC_RELEASE);
    pattern.length = std::min(bytes.size(), pattern.bytes.size());
    std::copy_n(bytes.begin(), pattern.length, pattern.bytes.begin());
    __atomic_store_n(&pattern.found, false, __ATOMIC_RELAXED);
    __atomic_store_n(&pattern.active, pattern.length != 0, __ATOMIC_RELEASE);
}

bool patternReleased()
{
    return __atomic_load_n(&pattern.found, __ATOMIC_RELAXED);
}

} // namespace releasedblock
