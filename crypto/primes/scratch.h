// Temporaries of one library call: numbers from map_xalloc, all released (and so wiped) when the call ends.
#pragma once

#include "crypto/numbers/map.h"

#include <array>
#include <cstddef>

namespace tolvenar {

class ScratchNumbers {
public:
    ScratchNumbers() = default;
    ScratchNumbers(const ScratchNumbers&) = delete;
    ScratchNumbers& operator=(const ScratchNumbers&) = delete;
    ~ScratchNumbers() { release(); }

    // A zero number of `words` words, or null when the heap or the slots are exhausted.
    dig* take(size_t words)
    {
        if (count_ == numbers_.size())
            return nullptr;
        dig* n = map_xalloc(static_cast<uint32_t>(words));
        if (n) {
            n[0] = 0;
            numbers_[count_++] = n;
        }
        return n;
    }

    // A copy of x with `spare` words beyond its digits (the modulus of an exponentiation needs its own copy
    // whenever x may be shared, since map_exp writes its modulus while it runs).
    dig* copyOf(const dig* x, size_t spare = 5)
    {
        dig* n = take(x[0] + spare);
        if (n)
            map_copy(x, n);
        return n;
    }

    // Releases every number; the OR of the release statuses.
    map_status release()
    {
        map_status status = MAP_OK;
        for (size_t i = 0; i < count_; ++i)
            status |= map_xfree(numbers_[i]);
        count_ = 0;
        return status;
    }

private:
    std::array<dig*, 16> numbers_{};
    size_t count_ = 0;
};

} // namespace tolvenar
