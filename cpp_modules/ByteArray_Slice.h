#pragma once

#include <cstddef>
#include <string>

// Non-owning views of bytes: a pointer and a length, valid only while the viewed storage lives
// unchanged. buf may be null only when s is 0.
class ByteArray_constSlice {
public:
    ByteArray_constSlice() = default;
    ByteArray_constSlice(const unsigned char* data, std::size_t size)
        : buf(data)
        , s(size)
    {
    }

    const unsigned char* data() const { return buf; }
    std::size_t size() const { return s; }
    bool empty() const { return s == 0; }
    const unsigned char* begin() const { return buf; }
    const unsigned char* end() const { return buf + s; }

    const unsigned char& operator[](std::size_t index) const;

    // Same length and same bytes; two empty slices are equal whatever their pointers.
    bool operator==(const ByteArray_constSlice& other) const;
    bool operator!=(const ByteArray_constSlice& other) const { return !(*this == other); }
    // Lexicographic on unsigned bytes; a proper prefix is the smaller.
    bool operator<(const ByteArray_constSlice& other) const;

    // Two digits per byte, high half first, no separators.
    std::string toHex(bool upper) const;
    // The bytes of [offset, offset+count), cut at the end of the slice and before the first zero byte.
    std::string substring(std::size_t offset, std::size_t count) const;
    // All bytes, zero bytes included.
    std::string asString() const;

    const unsigned char* buf = nullptr;
    std::size_t s = 0;
};

// A view whose bytes may be written.
class ByteArray_Slice : public ByteArray_constSlice {
public:
    ByteArray_Slice() = default;
    ByteArray_Slice(unsigned char* data, std::size_t size)
        : ByteArray_constSlice(data, size)
    {
    }

    using ByteArray_constSlice::operator[];
    unsigned char& operator[](std::size_t index);

    using ByteArray_constSlice::data;
    unsigned char* data() { return const_cast<unsigned char*>(buf); }
    using ByteArray_constSlice::begin;
    using ByteArray_constSlice::end;
    unsigned char* begin() { return data(); }
    unsigned char* end() { return data() + s; }

    // The low 16 (32) bits of value, big-endian, at index.
    void writeNetworkShort(std::size_t index, unsigned int value);
    void writeNetworkInt(std::size_t index, unsigned long value);

    // Add or subtract one, reading the bytes as an unsigned big-endian number; both wrap around.
    void incBigEndian();
    void decBigEndian();
};
