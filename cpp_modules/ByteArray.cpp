/*
 * Implements the growable byte buffer on top of ByteArray_Slice's pointer and size, adding a
 * capacity and a wipe flag. Copies allocate exactly their size, while appends and inserts grow the
 * capacity to twice plus 16. Replaced storage and the destructor's storage both go through
 * release(), which runs ct::wipe over the whole capacity first when the flag is set. Positions
 * passed as pointers are turned into checked offsets before anything can move the storage.
 * Hexadecimal parsing at the end fills the buffer two digits at a time.
 */
#include "cpp_modules/ByteArray.h"

#include "cpp_modules/Assert.h"
#include "crypto/constant_time.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <utility>

namespace {

constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();

// A failing new[] throws before any caller has released its old storage, so the array stays
// unchanged.
unsigned char* allocate(std::size_t n)
{
    return new unsigned char[n];
}

// Digit values of hexadecimal characters, -1 for every other byte; indexed by unsigned char.
constexpr std::array<signed char, 256> makeHexDigitTable()
{
    std::array<signed char, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 10; ++i)
        table['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = static_cast<signed char>(10 + i);
        table['A' + i] = static_cast<signed char>(10 + i);
    }
    return table;
}
constexpr std::array<signed char, 256> kHexDigit = makeHexDigitTable();

} // namespace

ByteArray::ByteArray(std::size_t count, unsigned char fill)
{
    // A zero count allocates nothing.
    if (count == 0)
        return;
    unsigned char* storage = allocate(count);
    std::memset(storage, fill, count);
    buf = storage;
    s = cap_ = count;
}

ByteArray::ByteArray(const unsigned char* begin, const unsigned char* end)
{
    construct(begin, end);
}

ByteArray::ByteArray(const ByteArray_constSlice& bytes)
{
    construct(bytes.buf, bytes.buf + bytes.s);
}

ByteArray::ByteArray(const std::string& bytes)
{
    const auto* first = reinterpret_cast<const unsigned char*>(bytes.data());
    construct(first, first + bytes.size());
}

ByteArray::ByteArray(const ByteArray& other)
    : ByteArray_Slice()
{
    // Only the bytes are copied; this code gives the copy no share of other's wipe flag.
    construct(other.buf, other.buf + other.s);
}

ByteArray::ByteArray(ByteArray&& other) noexcept
{
    swap(other);
}

ByteArray& ByteArray::operator=(const ByteArray& other)
{
    assign(other.buf, other.buf + other.s);
    return *this;
}

ByteArray& ByteArray::operator=(ByteArray&& other) noexcept
{
    // Moving into a temporary and swapping hands this array's old storage to the temporary, whose
    // destructor releases it. Because swap combines the flags, that storage is wiped if either
    // side wiped.
    ByteArray taken(std::move(other));
    swap(taken);
    return *this;
}

ByteArray::~ByteArray()
{
    // The wipe covers the whole capacity, so bytes left beyond the current size after shrinking
    // are wiped as well.
    release(data(), cap_);
}

void ByteArray::release(unsigned char* storage, std::size_t capacity) const
{
    if (wipes_ && storage != nullptr)
        ct::wipe(storage, capacity);
    delete[] storage;
}

void ByteArray::construct(const unsigned char* begin_, const unsigned char* end_)
{
    // std::less_equal gives a total order even for unrelated pointers, unlike a plain <=.
    TORVI_ASSERT(std::less_equal<const unsigned char*>()(begin_, end_), "begin_<=end_");
    const auto n = static_cast<std::size_t>(end_ - begin_);
    if (n == 0)
        return;
    unsigned char* storage = allocate(n);
    std::memcpy(storage, begin_, n);
    buf = storage;
    s = cap_ = n;
}

void ByteArray::replaceStorage(unsigned char* storage, std::size_t capacity)
{
    release(data(), cap_);
    buf = storage;
    cap_ = capacity;
}

void ByteArray::assign(const unsigned char* begin, const unsigned char* end)
{
    // A range whose begin is not before its end clears the array and frees its storage.
    if (!std::less<const unsigned char*>()(begin, end)) {
        clear();
        return;
    }
    const auto n = static_cast<std::size_t>(end - begin);
    // Copying into the new storage before replaceStorage matters, because the source may lie in
    // the very storage about to be released.
    if (cap_ < n) {
        unsigned char* storage = allocate(n);
        std::memcpy(storage, begin, n);
        replaceStorage(storage, n);
    } else {
        std::memmove(data(), begin, n); // the source may be this buffer's own bytes
    }
    s = n;
}

void ByteArray::assign(std::size_t count, unsigned char fill)
{
    // A count of 0 keeps the storage and only sets the size to 0, unlike assigning an empty range,
    // which frees it.
    if (cap_ < count)
        replaceStorage(allocate(count), count);
    if (count != 0)
        std::memset(data(), fill, count);
    s = count;
}

void ByteArray::clear()
{
    replaceStorage(nullptr, 0);
    s = 0;
}

void ByteArray::reserve(std::size_t n)
{
    // Upholds the rule that a null buffer goes with size 0 only.
    TORVI_ASSERT(buf != nullptr || s == 0, "buf!=0 || s==0");
    if (cap_ >= n)
        return;
    unsigned char* storage = allocate(n);
    // Only the s used bytes move; the old spare capacity is released without being copied.
    if (s != 0)
        std::memcpy(storage, buf, s);
    replaceStorage(storage, n);
}

void ByteArray::resize(std::size_t n)
{
    // Resizing to zero frees the storage, whereas resize_noinit(0) keeps it.
    if (n == 0) {
        clear();
        return;
    }
    if (n > s) {
        reserve(n);
        TORVI_ASSERT(buf != nullptr, "buf!=0");
        // Grown bytes are zeroed here; resize_noinit leaves them as allocated.
        std::memset(data() + s, 0, n - s);
    }
    s = n;
}

void ByteArray::resize_noinit(std::size_t n)
{
    // Shrinking keeps the capacity and the old bytes, which is how base64 decode trims its buffer.
    if (n > s)
        reserve(n);
    s = n;
}

void ByteArray::swap(ByteArray& other) noexcept
{
    std::swap(buf, other.buf);
    std::swap(s, other.s);
    std::swap(cap_, other.cap_);
    // Both sides end up with the OR of the flags, so storage once held by a wiping array is wiped
    // wherever it is finally released.
    wipes_ = other.wipes_ = wipes_ || other.wipes_;
}

void ByteArray::ensureRoomFor(std::size_t extra)
{
    // Checks the sum before computing it, so an overflowing request throws instead of wrapping to
    // a small size.
    if (extra > kMaxSize - s)
        throw std::bad_alloc();
    const std::size_t needed = s + extra;
    if (needed > cap_) {
        // For example, capacity 0 needing 1 reserves 16; capacity 16 needing 17 reserves 48;
        // capacity 16 needing 100 reserves 100.
        const std::size_t doubled = cap_ <= (kMaxSize - 16) / 2 ? 2 * cap_ + 16 : kMaxSize;
        reserve(std::max(needed, doubled));
    }
}

void ByteArray::growAndPushBack(unsigned char byte)
{
    ensureRoomFor(1);
    TORVI_ASSERT(buf != nullptr, "buf!=0");
    data()[s++] = byte;
}

void ByteArray::pop_back()
{
    TORVI_ASSERT(s != 0, "s!=0");
    --s;
}

bool ByteArray::ownsRange(const unsigned char* first, const unsigned char* last) const
{
    const std::less_equal<const unsigned char*> lessEqual;
    // True only when the whole range lies within the used bytes.
    return buf != nullptr && lessEqual(buf, first) && lessEqual(last, buf + s);
}

void ByteArray::append(const unsigned char* begin, const unsigned char* end)
{
    TORVI_ASSERT(std::less_equal<const unsigned char*>()(begin, end), "begin_<=end_");
    TORVI_ASSERT(buf != nullptr || s == 0, "buf!=0 || s==0");
    const auto n = static_cast<std::size_t>(end - begin);
    if (n == 0)
        return;
    // Growing moves our own bytes, so a range inside them is remembered by its offset.
    const bool own = ownsRange(begin, end);
    // For example, appending bytes 2 to 5 of a 10-byte array stores offset 2, and the bytes are
    // read again from buf + 2 after any reallocation.
    const std::size_t sourceOffset = own ? static_cast<std::size_t>(begin - buf) : 0;
    ensureRoomFor(n);
    const unsigned char* source = own ? buf + sourceOffset : begin;
    std::memcpy(data() + s, source, n); // the source lies before position s, so they cannot overlap
    s += n;
}

void ByteArray::appendNetworkShort(unsigned int value)
{
    ensureRoomFor(2);
    TORVI_ASSERT(buf != nullptr, "buf!=0");
    // The size grows first, so writeNetworkShort fills the two positions that were the old end.
    s += 2;
    writeNetworkShort(s - 2, value);
}

void ByteArray::appendNetworkInt(unsigned long value)
{
    ensureRoomFor(4);
    TORVI_ASSERT(buf != nullptr, "buf!=0");
    s += 4;
    writeNetworkInt(s - 4, value);
}

std::size_t ByteArray::offsetOf(const unsigned char* position) const
{
    const std::less_equal<const unsigned char*> lessEqual;
    // The position may equal buf + s, which means inserting at the end.
    TORVI_ASSERT(buf != nullptr || position == buf, "buf!=0 || buf==i");
    TORVI_ASSERT(lessEqual(buf, position), "i>=buf");
    TORVI_ASSERT(lessEqual(position, buf + s), "i<=buf+s");
    return static_cast<std::size_t>(position - buf);
}

unsigned char* ByteArray::openGap(std::size_t offset, std::size_t count)
{
    // ensureRoomFor may reallocate, so the gap pointer is computed from the offset only
    // afterwards; this is why callers pass offsets.
    ensureRoomFor(count);
    unsigned char* gap = data() + offset;
    // memmove because source and destination overlap. With s 5, offset 2 and count 3, bytes 2–4
    // move to 5–7.
    std::memmove(gap + count, gap, s - offset);
    s += count;
    return gap;
}

void ByteArray::insert(const unsigned char* position, const unsigned char* first, const unsigned char* last)
{
    TORVI_ASSERT(std::less_equal<const unsigned char*>()(first, last), "first<=last");
    const std::size_t offset = offsetOf(position);
    const auto n = static_cast<std::size_t>(last - first);
    if (n == 0)
        return;
    if (ownsRange(first, last)) {
        // Opening the gap moves our own bytes; insert from a copy of them, wiped as this buffer is.
        ByteArray copy(first, last);
        // The temporary copy gets this buffer's wipe flag, so a secret's bytes are wiped when the
        // copy is released too.
        copy.wipes_ = wipes_;
        std::memcpy(openGap(offset, n), copy.buf, n);
        return;
    }
    std::memcpy(openGap(offset, n), first, n);
}

void ByteArray::insert(const unsigned char* position, std::size_t count, unsigned char fill)
{
    const std::size_t offset = offsetOf(position);
    // A zero count changes nothing, but the position is still checked.
    if (count != 0)
        std::memset(openGap(offset, count), fill, count);
}

void ByteArray::insert(const unsigned char* position, unsigned char byte)
{
    *openGap(offsetOf(position), 1) = byte;
}

void ByteArray::erase(const unsigned char* first, const unsigned char* last)
{
    TORVI_ASSERT(std::less_equal<const unsigned char*>()(first, last), "first<=last");
    // Both ends are checked against the used bytes before anything moves.
    const std::size_t offset = offsetOf(first);
    const std::size_t end = offsetOf(last);
    if (end == offset)
        return;
    // Shifts the tail left over the removed bytes. With s 8 and erasing 2..5, bytes 5–7 move to
    // 2–4 and s becomes 5.
    std::memmove(data() + offset, data() + end, s - end);
    s -= end - offset;
}

void ByteArray::erase(const unsigned char* position)
{
    // Erasing one byte needs a position before the end; erasing at the end would be out of range.
    TORVI_ASSERT(position != buf + s, "i<buf+s");
    erase(position, position + 1);
}

ByteArray& ByteArray::assignFromHex(const std::string& text)
{
    // Keeps the existing storage with size 0, then reserves half the text length, since each pair
    // gives one byte.
    resize_noinit(0);
    reserve(text.size() / 2);
    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        const char c = text[i];
        // Blanks, tabs and line feeds are skipped only between pairs; a carriage return is not
        // skipped and throws as a non-hex character.
        if (c == ' ' || c == '\t' || c == '\n') {
            ++i;
            continue;
        }
        // A lone last digit throws: "abc" gives 0xAB and then fails on "c".
        if (length - i < 2)
            throw bad_parameter("hex digits should come in pairs");
        const int high = kHexDigit[static_cast<unsigned char>(text[i])];
        const int low = kHexDigit[static_cast<unsigned char>(text[i + 1])];
        // A separator inside a pair, as in "0 a", puts a blank in the low digit and throws here.
        if (high < 0 || low < 0)
            throw bad_parameter("non-hex char found");
        // For example, "0a 1B" yields 0x0A then 0x1B; case does not matter.
        push_back(static_cast<unsigned char>(high * 16 + low));
        i += 2;
    }
    return *this;
}

ByteArray ByteArray::fromHex(const std::string& text)
{
    // The parsed bytes fill a fresh array, and any bad_parameter from the parsing reaches the
    // caller.
    ByteArray bytes;
    bytes.assignFromHex(text);
    return bytes;
}
