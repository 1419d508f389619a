#pragma once

#include "cpp_modules/ByteArray_Reader.h"
#include "cpp_modules/ByteArray_Slice.h"
#include "cpp_modules/root_exception.h"

#include <cstddef>
#include <cstdint>
#include <string>

class QByteArray;
class QString;

// An owned, growable byte buffer. The slice it presents is exactly its contents; buf is one block of
// capacity() bytes, null when the capacity is 0. Appending and inserting grow to the larger of the needed
// length and twice the capacity plus 16, so byte-wise appends cost amortised constant time; every other
// operation allocates exactly the size asked for. A failed allocation throws std::bad_alloc and leaves the
// buffer as it was.
//
// A buffer that wipes (SecureByteArray) overwrites every block it releases, when it is freed and when it is
// replaced by a larger or new one. Wiping travels with the storage: a buffer that takes over a wiping
// buffer's storage by swap or move wipes from then on too.
class ByteArray : public ByteArray_Slice {
public:
    ByteArray() = default;
    ByteArray(std::size_t count, unsigned char fill);
    ByteArray(const unsigned char* begin, const unsigned char* end);
    ByteArray(const ByteArray_constSlice& bytes);
    ByteArray(const std::string& bytes);
    ByteArray(const ByteArray& other);
    ByteArray(ByteArray&& other) noexcept;
    ByteArray& operator=(const ByteArray& other);
    ByteArray& operator=(ByteArray&& other) noexcept;
    ~ByteArray();

    std::size_t capacity() const { return cap_; }

    // Replaces the contents with [begin, end), which may lie inside this buffer. An empty range frees the
    // storage.
    void assign(const unsigned char* begin, const unsigned char* end);
    // count bytes of fill; count 0 keeps the storage.
    void assign(std::size_t count, unsigned char fill);
    void clear();
    void reserve(std::size_t n);
    // 0 frees the storage; growing appends zero bytes; shrinking keeps the capacity.
    void resize(std::size_t n);
    // As resize, but new bytes are left as they are and 0 keeps the storage.
    void resize_noinit(std::size_t n);
    void swap(ByteArray& other) noexcept;

    void push_back(unsigned char byte)
    {
        if (s < cap_)
            data()[s++] = byte; // the common case stays inline: DER and message writers append byte-wise
        else
            growAndPushBack(byte);
    }
    void pop_back();
    // [begin, end) may lie inside this buffer's own contents.
    void append(const unsigned char* begin, const unsigned char* end);
    // The low 16 (32) bits of value, big-endian.
    void appendNetworkShort(unsigned int value);
    void appendNetworkInt(unsigned long value);

    // Insert before position, a pointer into this buffer (buf+s appends).
    void insert(const unsigned char* position, const unsigned char* first, const unsigned char* last);
    void insert(const unsigned char* position, std::size_t count, unsigned char fill);
    void insert(const unsigned char* position, unsigned char byte);
    void erase(const unsigned char* first, const unsigned char* last);
    void erase(const unsigned char* position);

    // Replaces the contents with the bytes the hexadecimal text spells: pairs of digits of either case,
    // with blanks, tabs and line feeds allowed between pairs. Throws bad_parameter on an odd digit or a
    // character that is neither; the pairs decoded before it stay.
    ByteArray& assignFromHex(const std::string& text);
    static ByteArray fromHex(const std::string& text);

    bool wipesReleasedStorage() const { return wipes_; }

protected:
    // An own copy of [begin_, end_) into an empty buffer, exactly sized.
    void construct(const unsigned char* begin_, const unsigned char* end_);
    // From now on every block this buffer releases is overwritten first.
    void wipeReleasedStorage() { wipes_ = true; }

private:
    // Makes room for s+extra bytes by the growth rule.
    void ensureRoomFor(std::size_t extra);
    void growAndPushBack(unsigned char byte);
    void replaceStorage(unsigned char* storage, std::size_t capacity);
    // Opens a gap of count bytes at offset, moving the tail up; returns the gap.
    unsigned char* openGap(std::size_t offset, std::size_t count);
    std::size_t offsetOf(const unsigned char* position) const;
    bool ownsRange(const unsigned char* first, const unsigned char* last) const;

    // Frees a block of this buffer's, wiping its whole capacity first when this buffer wipes.
    void release(unsigned char* storage, std::size_t capacity) const;

    std::size_t cap_ = 0;
    bool wipes_ = false;
};

// A const slice from offset to the end; offset must not exceed the length.
ByteArray_constSlice subSlice(const ByteArray_constSlice& slice, std::size_t offset);
// length bytes from offset; throws std::out_of_range "ByteArray too short" when they run past the end.
ByteArray_constSlice subSlice(const ByteArray_constSlice& slice, std::size_t offset, std::size_t length);

std::uint32_t readLendianInt(const ByteArray_constSlice& slice, std::size_t position);
void appendLendianInt(ByteArray& buffer, std::uint32_t value);
// The UTF-8 bytes of text, with no length and no terminator.
void appendQStringAsUtf8(ByteArray& buffer, const QString& text);

// Views the Qt array's bytes without copying: valid while that array lives unchanged.
ByteArray_constSlice convert(const QByteArray& bytes);
QByteArray convert(const ByteArray_constSlice& bytes);
