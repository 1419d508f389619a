#pragma once
// A number of the crypto library owned by one scope of the framework: released by map_xfree, which wipes
// it, on every way out. Sized by the bits it may hold; the library's spare words come on top.
#include <cstdint>

#include "crypto/numbers/map.h"
#include "pkcs11/framework/P11Types.h"

class P11Dig {
public:
    P11Dig() = default;
    explicit P11Dig(uint32_t bits)
        : x_(map_xalloc(bits / 32 + 6))
    {
        if (x_ != nullptr)
            x_[0] = 0;
    }
    ~P11Dig() { map_xfree(x_); }
    P11Dig(const P11Dig&) = delete;
    P11Dig& operator=(const P11Dig&) = delete;

    dig* get() const { return x_; }
    operator dig*() const { return x_; }
    // For a reader that allocates the number itself (P11Obj_getAndAllocAttributeAsDig).
    dig** receive()
    {
        map_xfree(x_);
        x_ = nullptr;
        return &x_;
    }

private:
    dig* x_ = nullptr;
};

// The number that the big-endian bytes spell; x needs room for length * 8 bits.
inline map_status P11Dig_read(dig* x, const CK_BYTE* bytes, CK_ULONG length)
{
    if (length > 0xFFFFFFF0u)
        return MAP_INVALID_PARAMETER;
    return map_sreadb(MAP_BIG_ENDIAN, static_cast<uint32_t>(length), bytes, x);
}

// x big-endian, right-aligned with zeros in front in exactly `width` bytes; MAP_ALLOCATION when it does not
// fit.
inline map_status P11Dig_write(const dig* x, CK_BYTE* out, CK_ULONG width)
{
    if (width > 0x7FFFFFFF)
        return MAP_INVALID_PARAMETER;
    if (width == 0)
        return map_compare_dig(x, 0) == 0 ? MAP_OK : MAP_ALLOCATION;
    int length = static_cast<int>(width);
    return map_sprintb(MAP_BIG_ENDIAN, out, x, &length, MAP_ALIGN_RIGHT);
}

// out := b^x mod p for a secret x below `bound` (a group order, or p itself) and an odd p: the fixed-window
// exponentiation over bound's bit length, whose steps and table reads do not depend on x. An even p is
// MAP_INVALID_PARAMETER.
inline map_status P11Dig_secretPower(const dig* b, const dig* x, const dig* bound, const dig* p, dig* out)
{
    return map_mexp_consttime(b, x, static_cast<uint32_t>(map_topb(bound) + 1), p, out);
}
