#pragma once
// What a block of memory held when it was given back through operator delete[], so a test can see whether
// a buffer wiped its storage before releasing it. ReleasedBlock.cpp replaces the program's global array
// new and delete (over malloc and free, which the sanitizers watch as usual): list it in the SOURCES of
// only the suites that use it.

#include <cstddef>
#include <vector>

namespace releasedblock {

// Watches the block that starts at address for its first length bytes (at most 4096); forgets any
// earlier watch.
void watch(const void* address, std::size_t length);
// Whether the watched block has been released since watch().
bool released();
// The watched bytes as they were when the block was released.
std::vector<unsigned char> contents();
// Released, and every watched byte was zero by then.
bool releasedWiped();

} // namespace releasedblock
