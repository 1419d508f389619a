/*
 * Reads bytes off a const slice in order. Each read first checks through require that enough bytes
 * remain, and only then advances pos_, so a failed read changes nothing. Big-endian integers,
 * slices, sub-readers and strings all come from the bytes after pos_. Slices and sub-readers point
 * into the same storage rather than copying it.
 */
#include "cpp_modules/ByteArray_Reader.h"

#include "cpp_modules/root_exception.h"

#include <algorithm>

void ByteArray_Reader::require(std::size_t n) const
{
    // data_.s - pos_ cannot wrap because pos_ never passes data_.s. The exception carries the
    // count that was asked for.
    if (n > data_.s - pos_)
        throw index_out_of_range(n);
}

unsigned char ByteArray_Reader::readChar()
{
    require(1);
    return data_.buf[pos_++];
}

unsigned char ByteArray_Reader::operator[](std::size_t i) const
{
    // Reports i + 1, the count needed to reach index i, in the same form require uses.
    if (i >= data_.s - pos_)
        throw index_out_of_range(i + 1);
    return data_.buf[pos_ + i];
}

unsigned int ByteArray_Reader::readNetworkShort()
{
    require(2);
    const unsigned char* in = data_.buf + pos_;
    pos_ += 2;
    return (static_cast<unsigned int>(in[0]) << 8) | in[1];
}

std::uint32_t ByteArray_Reader::readNetworkInt()
{
    require(4);
    const unsigned char* in = data_.buf + pos_;
    pos_ += 4;
    return (static_cast<std::uint32_t>(in[0]) << 24) | (static_cast<std::uint32_t>(in[1]) << 16)
        | (static_cast<std::uint32_t>(in[2]) << 8) | in[3];
}

ByteArray_constSlice ByteArray_Reader::getSlice(std::size_t n)
{
    require(n);
    ByteArray_constSlice slice(data_.buf + pos_, n);
    pos_ += n;
    return slice;
}

ByteArray_Reader ByteArray_Reader::getSubReader(std::size_t n)
{
    return ByteArray_Reader(getSlice(n));
}

std::string ByteArray_Reader::substring(std::size_t n)
{
    require(n);
    // Copies at most n bytes and stops at a zero byte, but pos_ still moves by all n: for "ab\0cd"
    // and n 5 the result is "ab" and 5 bytes are consumed.
    const std::string text = ByteArray_constSlice(data_.buf + pos_, n).substring(0, n);
    pos_ += n;
    return text;
}

std::string ByteArray_Reader::substring_okzero(std::size_t n)
{
    return getSlice(n).asString();
}

std::string ByteArray_Reader::substring()
{
    const unsigned char* first = data_.buf + pos_;
    const unsigned char* last = data_.buf + data_.s;
    const unsigned char* zero = std::find(first, last, 0);
    const std::size_t length = static_cast<std::size_t>(zero - first);
    // The terminator is skipped only when one was found, so when none is found pos_ lands exactly
    // on data_.s.
    pos_ += length + (zero != last ? 1 : 0);
    return std::string(reinterpret_cast<const char*>(first), length);
}
