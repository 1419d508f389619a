/*
 * Implements checked element access, comparison, and hex and string rendering for the const slice,
 * and writes and big-endian counting for the writable one. Reads go through buf directly. Writes
 * go through data(), which casts the const away from the shared buf pointer. Index checks are
 * assertions, while substring clips its range instead of failing.
 */
#include "cpp_modules/ByteArray_Slice.h"

#include "cpp_modules/Assert.h"

#include <algorithm>
#include <cstring>

const unsigned char& ByteArray_constSlice::operator[](std::size_t index) const
{
    TORVI_ASSERT(buf != nullptr, "buf!=0");
    TORVI_ASSERT(index < s, "index<s");
    return buf[index];
}

bool ByteArray_constSlice::operator==(const ByteArray_constSlice& other) const
{
    // Testing s == 0 first keeps memcmp away from a possibly null pointer, so two empty slices
    // compare equal whatever their pointers.
    return s == other.s && (s == 0 || std::memcmp(buf, other.buf, s) == 0);
}

bool ByteArray_constSlice::operator<(const ByteArray_constSlice& other) const
{
    const std::size_t common = std::min(s, other.s);
    if (common != 0) {
        // Only the shared prefix is compared. When it matches, the shorter slice is the smaller,
        // so {1,2} < {1,2,0}.
        const int order = std::memcmp(buf, other.buf, common);
        if (order != 0)
            return order < 0;
    }
    return s < other.s;
}

std::string ByteArray_constSlice::toHex(bool upper) const
{
    if (s == 0)
        return std::string();
    TORVI_ASSERT(buf != nullptr, "buf!=0");
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Sized up front at two characters per byte, so each pair is written in place: byte 0x3A gives
    // "3a" or "3A".
    std::string text(2 * s, '\0');
    for (std::size_t i = 0; i < s; ++i) {
        text[2 * i] = digits[buf[i] >> 4];
        text[2 * i + 1] = digits[buf[i] & 0x0F];
    }
    return text;
}

std::string ByteArray_constSlice::substring(std::size_t offset, std::size_t count) const
{
    // An offset at or past the end gives an empty string rather than failing.
    if (offset >= s)
        return std::string();
    const unsigned char* first = buf + offset;
    // count is clipped to the bytes left after offset, so a count larger than the slice is
    // harmless.
    const unsigned char* last = first + std::min(count, s - offset);
    const unsigned char* zero = std::find(first, last, 0);
    return std::string(reinterpret_cast<const char*>(first), static_cast<std::size_t>(zero - first));
}

std::string ByteArray_constSlice::asString() const
{
    return s == 0 ? std::string() : std::string(reinterpret_cast<const char*>(buf), s);
}

unsigned char& ByteArray_Slice::operator[](std::size_t index)
{
    TORVI_ASSERT(buf != nullptr, "buf!=0");
    TORVI_ASSERT(index < s, "index<s");
    return data()[index];
}

void ByteArray_Slice::writeNetworkShort(std::size_t index, unsigned int value)
{
    TORVI_ASSERT(buf != nullptr, "buf!=0");
    TORVI_ASSERT(s >= 2 && index <= s - 2, "index+2<=s");
    unsigned char* out = data() + index;
    out[0] = static_cast<unsigned char>(value >> 8);
    out[1] = static_cast<unsigned char>(value);
}

void ByteArray_Slice::writeNetworkInt(std::size_t index, unsigned long value)
{
    TORVI_ASSERT(buf != nullptr, "buf!=0");
    TORVI_ASSERT(s >= 4 && index <= s - 4, "index+4<=s");
    unsigned char* out = data() + index;
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

void ByteArray_Slice::incBigEndian()
{
    unsigned char* bytes = data();
    // Walks from the last byte, the least significant. A byte wrapping from 0xFF to 0 carries into
    // the next: {0x01,0xFF} becomes {0x02,0x00}, and all 0xFF bytes wrap to all zeros.
    for (std::size_t i = s; i-- > 0;) {
        if (++bytes[i] != 0)
            return; // no carry into the next byte
    }
}

void ByteArray_Slice::decBigEndian()
{
    unsigned char* bytes = data();
    for (std::size_t i = s; i-- > 0;) {
        // Post-decrement tests the old value, so only a byte that was 0 (and is now 0xFF) borrows:
        // {0x02,0x00} becomes {0x01,0xFF}.
        if (bytes[i]-- != 0)
            return; // no borrow from the next byte
    }
}
