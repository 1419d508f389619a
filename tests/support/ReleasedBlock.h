#pragma once
// What memory held when it was given back, so a test can see whether a secret was wiped before its storage
// was released. ReleasedBlock.cpp replaces the program's free() (forwarding to the one it replaces) and its
// global array new and delete (over malloc and free, which the sanitizers watch as usual), so it sees blocks
// given back through delete[], through free() and through everything built on free(), Qt's containers
// included: list it in the SOURCES of only the suites that use it.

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

// Looks into every block released from now on for these bytes (at most 256), until the next call; an empty
// pattern stops looking.
void watchFor(const std::vector<unsigned char>& pattern);
// Whether a block released since watchFor() still held the pattern.
bool patternReleased();

} // namespace releasedblock
