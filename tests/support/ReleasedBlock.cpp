#include "support/ReleasedBlock.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>
#include <string.h>

namespace {

// Fixed storage: operator delete[] must not allocate while it records.
struct Watch {
    const void* address = nullptr;
    std::size_t length = 0;
    bool released = false;
    std::array<unsigned char, 4096> contents{};
} watched;

struct Search {
    bool active = false;
    bool found = false;
    std::size_t length = 0;
    std::array<unsigned char, 4096> bytes{};
} searched;

void record(void* block)
{
    if (block == nullptr)
        return;
    if (searched.active && !searched.found && searched.length != 0)
        searched.found = memmem(block, malloc_usable_size(block), searched.bytes.data(), searched.length) != nullptr;
    if (block != watched.address || watched.released)
        return;
    std::memcpy(watched.contents.data(), block, watched.length);
    watched.released = true;
}

void* allocate(std::size_t size) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

void release(void* block) noexcept
{
    record(block);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* block = allocate(size))
        return block;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void operator delete(void* block) noexcept
{
    release(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    release(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    release(block);
}

// Every replaceable form of the plain pairs, so that each block is taken and given back by these (the
// sanitizers check that they match).
void* operator new[](std::size_t size)
{
    if (void* block = allocate(size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    release(block);
}

void operator delete[](void* block) noexcept
{
    release(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    release(block);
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

void searchReleasedBlocksFor(const void* bytes, std::size_t length)
{
    searched.length = std::min(length, searched.bytes.size());
    std::memcpy(searched.bytes.data(), bytes, searched.length);
    searched.found = false;
    searched.active = true;
}

void stopSearching()
{
    searched.active = false;
}

bool foundInReleasedBlock()
{
    return searched.found;
}

bool releasedWiped()
{
    const std::vector<unsigned char> bytes = contents();
    return watched.released && std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

} // namespace releasedblock
