#pragma once

#include "crypto/numbers/map.h"

#include <cstdint>

// Owns one library number (or none) and releases it with map_xfree. Not copyable; ownership moves by taking
// the number out, which leaves the source empty.
class DigHolder {
public:
    DigHolder() = default;
    explicit DigHolder(dig* number)
        : number_(number)
    {
    }
    // A fresh number of `words` words holding zero; std::bad_alloc when the heap has no room.
    static DigHolder Allocate(uint32_t words);

    // A damaged guard word means memory beyond the number was overwritten: that is logged and the process
    // stops, since no destructor may throw and going on would work with corrupted memory.
    ~DigHolder();
    DigHolder(DigHolder&& other) noexcept
        : number_(other.release())
    {
    }
    DigHolder& operator=(DigHolder&&) = delete;
    DigHolder(const DigHolder&) = delete;
    DigHolder& operator=(const DigHolder&) = delete;

    dig* get() const { return number_; }
    dig* release()
    {
        dig* number = number_;
        number_ = nullptr;
        return number;
    }

private:
    dig* number_ = nullptr;
};
