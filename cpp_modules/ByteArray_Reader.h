#pragma once

#include "cpp_modules/ByteArray_Slice.h"

#include <cstddef>
#include <cstdint>
#include <string>

class ByteArray;

// A cursor over a const slice. A read that needs more bytes than remain throws index_out_of_range with
// the count it needed and leaves the position where it was, so the reader can be used further.
class ByteArray_Reader {
public:
    ByteArray_Reader() = default;
    ByteArray_Reader(const ByteArray_constSlice& data)
        : data_(data)
    {
    }
    // A reader only views its bytes: one over a temporary buffer would dangle at once.
    ByteArray_Reader(ByteArray&&) = delete;

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return data_.s - pos_; }
    bool atEnd() const { return pos_ == data_.s; }

    unsigned char readChar();
    // The byte i places after the position; the position stays.
    unsigned char operator[](std::size_t i) const;
    unsigned int readNetworkShort();
    std::uint32_t readNetworkInt();
    ByteArray_constSlice getSlice(std::size_t n);
    ByteArray_Reader getSubReader(std::size_t n);
    // The next n bytes, cut before the first zero byte among them; the position moves by n.
    std::string substring(std::size_t n);
    // Exactly the next n bytes, zero bytes included.
    std::string substring_okzero(std::size_t n);
    // Up to the first zero byte (which is consumed) or the end; never throws.
    std::string substring();

private:
    // Throws unless n bytes remain after the position.
    void require(std::size_t n) const;

    ByteArray_constSlice data_;
    std::size_t pos_ = 0;
};
