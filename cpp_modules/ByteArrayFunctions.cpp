// The free functions of the byte-buffer family: sub-slices, little-endian integers and Qt's types.
#include "cpp_modules/ByteArray.h"

#include "cpp_modules/Assert.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

ByteArray_constSlice subSlice(const ByteArray_constSlice& slice, std::size_t offset)
{
    // The assertion allows offset equal to the length, which gives an empty slice pointing just
    // past the end.
    TORVI_ASSERT(offset <= slice.s, "offset<=s");
    return ByteArray_constSlice(slice.buf + offset, slice.s - offset);
}

ByteArray_constSlice subSlice(const ByteArray_constSlice& slice, std::size_t offset, std::size_t length)
{
    // Comparing length with s - offset, rather than offset + length with s, cannot overflow:
    // offset 2 and length SIZE_MAX on a 10-byte slice throw instead of wrapping to a small sum.
    if (offset > slice.s || length > slice.s - offset)
        throw std::out_of_range("ByteArray too short");
    return ByteArray_constSlice(slice.buf + offset, length);
}

std::uint32_t readLendianInt(const ByteArray_constSlice& slice, std::size_t position)
{
    TORVI_ASSERT(slice.buf != nullptr, "buf!=0");
    // Testing s >= 4 first keeps s - 4 from wrapping. On a 6-byte slice, positions 0 to 2 pass.
    TORVI_ASSERT(slice.s >= 4 && position <= slice.s - 4, "index<s");
    const unsigned char* in = slice.buf + position;
    // Least significant byte first: bytes 01 02 03 04 give 0x04030201.
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8)
        | (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

void appendLendianInt(ByteArray& buffer, std::uint32_t value)
{
    // Written in the byte order readLendianInt expects, so reading at the buffer's old length
    // returns value.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value),
        static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 24),
    };
    buffer.append(bytes, bytes + 4);
}

void appendQStringAsUtf8(ByteArray& buffer, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const auto* first = reinterpret_cast<const unsigned char*>(utf8.constData());
    // The temporary utf8 array lives until the function returns, so the range stays valid through
    // append.
    buffer.append(first, first + utf8.size());
}

ByteArray_constSlice convert(const QByteArray& bytes)
{
    return ByteArray_constSlice(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                static_cast<std::size_t>(bytes.size()));
}

QByteArray convert(const ByteArray_constSlice& bytes)
{
    // An empty slice may carry a null buf, so it is kept from the Qt constructor and yields a
    // default-constructed QByteArray.
    if (bytes.s == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(bytes.buf), static_cast<qsizetype>(bytes.s));
}
