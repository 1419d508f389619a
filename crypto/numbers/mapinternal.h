// Helpers shared by the number modules; not part of the library's interface.
#pragma once

#include "crypto/numbers/map.h"

#include <cstddef>
#include <initializer_list>

// The wipe switch as map_zeromemOn/map_zeromemOff left it.
int map_zeromem_state();

// Drops zero top digits of x.
inline void map_normalize(dig* x)
{
    uint32_t n = x[0];
    while (n > 0 && x[n] == 0)
        --n;
    x[0] = n;
}

inline uint32_t map_max_len(const dig* a, const dig* b)
{
    return a[0] > b[0] ? a[0] : b[0];
}

// Fills `count` words with random bits from the kernel (getrandom(2)). The kernel's generator does not fail once
// the system is up; if it ever does, the process aborts rather than hand out predictable numbers.
void map_random_words(uint32_t* words, size_t count);

// The temporaries of one library call, taken together at its start and released on every exit. release() ORs
// the guard checks of all of them into one status; the destructor releases what is still held.
class MapTemporaries {
public:
    static constexpr size_t kMax = 40;

    MapTemporaries() = default;
    MapTemporaries(std::initializer_list<uint32_t> sizes)
    {
        for (uint32_t words : sizes)
            add(words);
    }
    ~MapTemporaries() { release(); }
    MapTemporaries(const MapTemporaries&) = delete;
    MapTemporaries& operator=(const MapTemporaries&) = delete;

    // Adds one temporary; null (and ok() false) when it cannot be had.
    dig* add(uint32_t words)
    {
        if (count_ == kMax || failed_) {
            failed_ = true;
            return nullptr;
        }
        dig* x = map_xalloc(words);
        if (!x) {
            failed_ = true;
            return nullptr;
        }
        numbers_[count_++] = x;
        return x;
    }
    bool ok() const { return !failed_; }
    dig* operator[](size_t i) const { return numbers_[i]; }

    map_status release()
    {
        map_status status = MAP_OK;
        for (size_t i = 0; i < count_; ++i)
            status |= map_xfree(numbers_[i]);
        count_ = 0;
        return status;
    }

private:
    dig* numbers_[kMax] = {};
    size_t count_ = 0;
    bool failed_ = false;
};
