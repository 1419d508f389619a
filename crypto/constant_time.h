#pragma once
// Constant-time helpers and the wiping of secrets: the one place for both, so that tag checks, padding checks
// and key handling everywhere use the same audited forms.
//
// "CT:" notes say what the running time may depend on. A mask is 0 or all ones (0xFFFFFFFF); masks are
// combined with &, | and ~, and only turned into a branch once the secret-dependent check is complete.
// The arithmetic forms leave the compiler no comparison to turn into a branch; they do not hide the
// lengths, which are public wherever these helpers are used.

#include <cstddef>
#include <cstdint>
#include <string.h>

namespace ct {

// All ones when bit is 1, 0 when it is 0. bit must be 0 or 1. CT: no branch on bit.
inline uint32_t maskFromBit(uint32_t bit)
{
    return 0u - bit;
}

// All ones when x is 0, else 0. CT: no branch on x.
inline uint32_t isZeroMask(uint32_t x)
{
    // The top bit of x | -x is set exactly when x is not 0.
    return maskFromBit(1u ^ ((x | (0u - x)) >> 31));
}

// All ones when a equals b, else 0. CT: no branch on a or b.
inline uint32_t equalMask(uint32_t a, uint32_t b)
{
    return isZeroMask(a ^ b);
}

// All ones when a < b, else 0. CT: no branch on a or b.
inline uint32_t lessMask(uint32_t a, uint32_t b)
{
    // Borrow of a - b, computed on 64 bits so that it cannot be lost.
    return maskFromBit(static_cast<uint32_t>((static_cast<uint64_t>(a) - b) >> 63));
}

// a where mask is all ones, b where it is 0. CT: no branch on the mask or the values.
inline uint32_t select(uint32_t mask, uint32_t a, uint32_t b)
{
    return b ^ (mask & (a ^ b));
}

// Copies n bytes of src to dst where mask is all ones; leaves dst as it is where it is 0. dst and src may be
// the same buffer but must not overlap otherwise. CT: reads and writes all n bytes whatever the mask.
inline void selectBytes(uint32_t mask, uint8_t* dst, const uint8_t* src, size_t n)
{
    const uint8_t m = static_cast<uint8_t>(mask);
    for (size_t i = 0; i < n; ++i)
        dst[i] = static_cast<uint8_t>(dst[i] ^ (m & (dst[i] ^ src[i])));
}

// All ones when the first n bytes of a and b agree, else 0. CT: reads all n bytes whatever they hold, so the
// time tells nothing about where two buffers first differ; n itself is not hidden.
inline uint32_t bytesEqualMask(const void* a, const void* b, size_t n)
{
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    uint32_t difference = 0;
    for (size_t i = 0; i < n; ++i)
        difference |= static_cast<uint32_t>(x[i] ^ y[i]);
    return isZeroMask(difference);
}

// bytesEqualMask as a truth value, for the one branch taken once a check is complete. CT: as bytesEqualMask;
// the answer itself is then public.
inline bool bytesEqual(const void* a, const void* b, size_t n)
{
    return bytesEqualMask(a, b, n) != 0;
}

// Zeroes n bytes in a way the compiler may not drop as a dead store. p may be null when n is 0.
// CT: time depends on n only.
inline void wipe(void* p, size_t n)
{
    if (n != 0)
        explicit_bzero(p, n);
}

// Zeroes the elements of a contiguous container of bytes or characters (ByteArray, QByteArray, QString, a
// std::vector). Qt's implicitly shared containers detach in data(), so only this object's copy is overwritten.
template <class Container>
void wipe(Container& bytes)
{
    if (bytes.size() != 0)
        wipe(bytes.data(), static_cast<size_t>(bytes.size()) * sizeof(*bytes.data()));
}

// Wipes the named container when the scope ends, on every way out (a return or an exception).
template <class Container>
class WipeOnExit {
public:
    explicit WipeOnExit(Container& bytes)
        : bytes(bytes)
    {
    }
    ~WipeOnExit() { wipe(bytes); }
    WipeOnExit(WipeOnExit const&) = delete;
    WipeOnExit& operator=(WipeOnExit const&) = delete;

private:
    Container& bytes;
};

} // namespace ct
