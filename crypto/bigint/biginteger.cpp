/*
 * Wraps library numbers held in shared DigHolder objects and turns each operation into a single
 * library call. A fresh holder is allocated for the result, the call writes into it, any status
 * other than MAP_OK becomes MapException through throwOnMapFailure, and the holder is then moved
 * into a new BigInteger. Every operand is reached through number(), which throws for an empty
 * BigInteger before a null number reaches the library. Result sizes come from the operands' byte
 * lengths through size(), so the sizing always runs before the call.
 */
#include "crypto/bigint/biginteger.h"

#include <algorithm>

namespace {

// Words for a result of up to `bytes` bytes, by the library's sizing convention.
uint32_t wordsForBytes(unsigned bytes)
{
    // Example: 32 bytes give 32 * 8 / 32 + 5 = 13 words. FromBytes, ModSub and ModAdd work out the
    // same sum inline, since bytes * 8 / 32 equals bytes / 4.
    return bytes * 8 / 32 + 5;
}

} // namespace

BigInteger::BigInteger(int v)
{
    DigHolder holder = DigHolder::Allocate(5);
    // The cast wraps negative input, so BigInteger(-1) holds 4294967295.
    map_itodig(holder.get(), static_cast<uint32_t>(v));
    // Moved into shared storage so that every copy of this BigInteger points at the one number.
    holder_ = std::make_shared<DigHolder>(std::move(holder));
}

BigInteger::BigInteger(DigHolder& holder)
    : holder_(std::make_shared<DigHolder>(std::move(holder)))
{
}

dig* BigInteger::number() const
{
    // Catches both a default-constructed BigInteger and a holder whose number has been taken out.
    if (!holder_ || !holder_->get())
        throw MapException("Empty BigInteger", MAP_INVALID_PARAMETER);
    return holder_->get();
}

BigInteger BigInteger::FromBytes(const ByteArray_constSlice& bytes)
{
    // Keeps count * 8 below from overflowing uint32_t; one byte more than UINT32_MAX / 8 would
    // wrap the word count.
    if (bytes.size() > UINT32_MAX / 8)
        throw MapException("Could not read BigInteger", MAP_INVALID_PARAMETER);
    const auto count = static_cast<uint32_t>(bytes.size());
    // 20 bytes give 20 * 8 / 32 + 5 = 10 words; an empty slice still gets 5 words.
    DigHolder holder = DigHolder::Allocate(count * 8 / 32 + 5);
    throwOnMapFailure(map_sreadb(MAP_BIG_ENDIAN, count, bytes.data(), holder.get()), "Could not read BigInteger");
    return BigInteger(holder);
}

BigInteger BigInteger::FromHex(const std::string& text)
{
    return FromBytes(ByteArray::fromHex(text));
}

unsigned BigInteger::size() const
{
    return map_log256(number());
}

ByteArray BigInteger::ToBytes() const
{
    // The buffer is exactly size() bytes and is written right-aligned, so zero gives an empty
    // buffer and nothing to write.
    ByteArray bytes(size(), 0);
    int length = static_cast<int>(bytes.size());
    throwOnMapFailure(map_sprintb(MAP_BIG_ENDIAN, bytes.data(), number(), &length, MAP_ALIGN_RIGHT),
                      "Could not write BigInteger");
    return bytes;
}

ByteArray BigInteger::ToComplement2Bytes() const
{
    unsigned length = size();
    // Zero, or a top byte whose top bit is set, needs a leading zero byte.
    if (length * 8 == static_cast<unsigned>(map_topb(number()) + 1))
        ++length;
    // When one byte was added, right alignment leaves the first byte as the 0x00 the buffer was
    // filled with.
    ByteArray bytes(length, 0);
    int written = static_cast<int>(length);
    throwOnMapFailure(map_sprintb(MAP_BIG_ENDIAN, bytes.data(), number(), &written, MAP_ALIGN_RIGHT),
                      "Could not write BigInteger");
    return bytes;
}

std::string BigInteger::ToHex() const
{
    return ToBytes().toHex(false);
}

bool BigInteger::operator==(const BigInteger& b) const
{
    // All five comparisons test the sign of map_compare on the two numbers, so they order by value
    // alone.
    return map_compare(number(), b.number()) == 0;
}

bool BigInteger::operator>=(const BigInteger& b) const
{
    return map_compare(number(), b.number()) >= 0;
}

bool BigInteger::operator>(const BigInteger& b) const
{
    return map_compare(number(), b.number()) > 0;
}

bool BigInteger::operator<=(const BigInteger& b) const
{
    return map_compare(number(), b.number()) <= 0;
}

bool BigInteger::operator<(const BigInteger& b) const
{
    return map_compare(number(), b.number()) < 0;
}

BigInteger BigInteger::ModInverse(const BigInteger& a, const BigInteger& n)
{
    // Sized from the modulus alone, since a residue modulo n needs no more bytes than n.
    DigHolder result = DigHolder::Allocate(wordsForBytes(n.size()));
    throwOnMapFailure(map_inv(a.number(), n.number(), result.get()), "map_inv failed");
    return BigInteger(result);
}

BigInteger BigInteger::ModMult(const BigInteger& a, const BigInteger& b, const BigInteger& n)
{
    DigHolder result = DigHolder::Allocate(wordsForBytes(n.size()));
    throwOnMapFailure(map_mmul(a.number(), b.number(), result.get(), n.number()), "map_mmul failed");
    return BigInteger(result);
}

BigInteger BigInteger::ModSub(const BigInteger& a, const BigInteger& b, const BigInteger& n)
{
    // Sized from the largest of the three operands instead of n alone: for 40, 12 and 32 bytes, 40
    // / 4 + 5 = 15 words.
    DigHolder result = DigHolder::Allocate(std::max({a.size(), b.size(), n.size()}) / 4 + 5);
    throwOnMapFailure(map_msub(a.number(), b.number(), result.get(), n.number()), "map_msub failed");
    return BigInteger(result);
}

BigInteger BigInteger::ModAdd(const BigInteger& a, const BigInteger& b, const BigInteger& n)
{
    DigHolder result = DigHolder::Allocate(std::max({a.size(), b.size(), n.size()}) / 4 + 5);
    throwOnMapFailure(map_madd(a.number(), b.number(), result.get(), n.number()), "map_madd failed");
    return BigInteger(result);
}

BigInteger BigInteger::ModExp(const BigInteger& b, const BigInteger& e, const BigInteger& n)
{
    DigHolder result = DigHolder::Allocate(wordsForBytes(n.size()));
    throwOnMapFailure(map_exp(b.number(), e.number(), n.number(), result.get()), "map_exp failed");
    return BigInteger(result);
}

BigInteger BigInteger::Mod(const BigInteger& a, const BigInteger& n)
{
    // Sized from n alone, like ModInverse, ModMult and ModExp.
    DigHolder result = DigHolder::Allocate(wordsForBytes(n.size()));
    throwOnMapFailure(map_fulldiv(a.number(), n.number(), nullptr, result.get()), "map_fulldiv failed");
    return BigInteger(result);
}
