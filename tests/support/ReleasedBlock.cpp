#include "support/ReleasedBlock.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Fixed storage: operator delete[] must not allocate while it records.
struct Watch {
    const void* address = nullptr;
    std::size_t length = 0;
    bool released = false;
    std::array<unsigned char, 4096> contents{};
} watched;

void record(void* block)
{
    if (block == nullptr || block != watched.address || watched.released)
        return;
    std::memcpy(watched.contents.data(), block, watched.length);
    watched.released = true;
}

} // namespace

void* operator new[](std::size_t size)
{
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

// Every replaceable form of the plain array pair, so that each block is taken and given back by this pair
// (the sanitizers check that they match).
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    record(block);
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    record(block);
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    record(block);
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

} // namespace releasedblock
