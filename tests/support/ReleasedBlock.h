#pragma once
// What a block of memory held when it was given back through operator delete or delete[], so a test can see
// whether a buffer wiped its storage before releasing it. ReleasedBlock.cpp replaces the program's global
// new and delete, single-object and array forms (over malloc and free, which the sanitizers watch as usual):
// list it in the SOURCES of only the suites that use it.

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

// Looks for the bytes (at most 4096) in every block released from now on, wherever it was allocated, until
// stopSearching(); for a secret whose buffers the test does not see.
void searchReleasedBlocksFor(const void* bytes, std::size_t length);
void stopSearching();
// Whether a block released while searching still held the bytes.
bool foundInReleasedBlock();

} // namespace releasedblock
