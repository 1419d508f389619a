#pragma once
#include <cstddef>

// One generated row: a constant, a structure size, a member offset or a function-list slot, by name.
struct HeaderEntry {
    const char* name;
    unsigned long long value;
};

extern const HeaderEntry oursEntries[];
extern const std::size_t oursEntryCount;
extern const HeaderEntry theirsEntries[];
extern const std::size_t theirsEntryCount;
