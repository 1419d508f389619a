// Temporaries of one library call: numbers from map_xalloc, all released (and so wiped) when the call ends.
#pragma once

#include "crypto/numbers/map.h"
#include "crypto/numbers/mapinternal.h"

#include <cstddef>

namespace tolvenar {

class ScratchNumbers {
public:
    ScratchNumbers() = default;
    ScratchNumbers(const ScratchNumbers&) = delete;
    ScratchNumbers& operator=(const ScratchNumbers&) = delete;

    // A zero number of `words` words, or null when the heap or the slots are exhausted.
    dig* take(size_t words)
    {
        dig* n = numbers_.add(static_cast<uint32_t>(words));
        if (n)
            n[0] = 0;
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
    map_status release() { return numbers_.release(); }

private:
    MapTemporaries numbers_;
};

} // namespace tolvenar
