#include "support/ReleasedBlock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <malloc.h>

namespace {

// Fixed storage: free() must not allocate while it records.
struct Watch {
    const void* address = nullptr;
    std::size_t length = 0;
    bool released = false;
    std::array<unsigned char, 4096> contents{};
} watched;

struct PatternWatch {
    std::atomic<bool> active{false};
    std::size_t length = 0;
    std::array<unsigned char, 256> bytes{};
    std::atomic<bool> found{false};
} pattern;

void record(void* block)
{
    if (block == nullptr)
        return;
    if (block == watched.address && !watched.released) {
        std::memcpy(watched.contents.data(), block, watched.length);
        watched.released = true;
    }
    if (pattern.active.load(std::memory_order_acquire) && !pattern.found.load(std::memory_order_relaxed)
        && memmem(block, malloc_usable_size(block), pattern.bytes.data(), pattern.length) != nullptr)
        pattern.found.store(true, std::memory_order_relaxed);
}

using FreeFunction = void (*)(void*);

// The free() that this one replaces: the sanitizer's where there is one, else the C library's.
FreeFunction nextFree()
{
    static FreeFunction next = reinterpret_cast<FreeFunction>(dlsym(RTLD_NEXT, "free"));
    return next;
}

} // namespace

extern "C" void free(void* block)
{
    record(block);
    nextFree()(block);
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
    pattern.active.store(false, std::memory_order_release);
    pattern.length = std::min(bytes.size(), pattern.bytes.size());
    std::copy_n(bytes.begin(), pattern.length, pattern.bytes.begin());
    pattern.found.store(false, std::memory_order_relaxed);
    pattern.active.store(pattern.length != 0, std::memory_order_release);
}

bool patternReleased()
{
    return pattern.found.load(std::memory_order_relaxed);
}

} // namespace releasedblock
