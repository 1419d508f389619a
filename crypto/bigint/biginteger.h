#pragma once

#include "crypto/bigint/digholder.h"
#include "crypto/bigint/mapexception.h"
#include "cpp_modules/ByteArray.h"

#include <memory>
#include <string>

// An immutable non-negative integer over the number library. Copies share one number; no operation changes a
// value. The library writes into a number while it serves as a modulus (and restores it), so a BigInteger and
// its copies must not be used from two threads at the same time; the reference count itself is atomic.
//
// Library failures throw MapException with the library status; storage that cannot be had throws
// std::bad_alloc. Using a default-constructed (empty) BigInteger in an operation throws MapException with
// MAP_INVALID_PARAMETER.
class BigInteger {
public:
    // Empty: fit only to be assigned to or destroyed.
    BigInteger() = default;
    // v taken as an unsigned 32-bit word.
    explicit BigInteger(int v);
    // Takes the holder's number over; the holder is left empty.
    explicit BigInteger(DigHolder& holder);

    // Big-endian bytes; the empty slice gives zero.
    static BigInteger FromBytes(const ByteArray_constSlice& bytes);
    // Big-endian bytes in hexadecimal (ByteArray::fromHex; its exceptions pass through).
    static BigInteger FromHex(const std::string& text);

    // Byte length of the value, 0 for zero.
    unsigned size() const;
    // The minimal big-endian bytes; zero gives no bytes.
    ByteArray ToBytes() const;
    // Big-endian bytes with a leading 0x00 when the top bit is set, so they read as a non-negative two's
    // complement integer; zero gives one 0x00 byte.
    ByteArray ToComplement2Bytes() const;
    // ToBytes in lower-case hexadecimal; zero gives the empty text.
    std::string ToHex() const;

    bool operator==(const BigInteger& b) const;
    bool operator>=(const BigInteger& b) const;
    bool operator>(const BigInteger& b) const;
    bool operator<=(const BigInteger& b) const;
    bool operator<(const BigInteger& b) const;

    static BigInteger ModInverse(const BigInteger& a, const BigInteger& n);
    static BigInteger ModMult(const BigInteger& a, const BigInteger& b, const BigInteger& n);
    // (a - b) mod n and (a + b) mod n for a and b below n.
    static BigInteger ModSub(const BigInteger& a, const BigInteger& b, const BigInteger& n);
    static BigInteger ModAdd(const BigInteger& a, const BigInteger& b, const BigInteger& n);
    static BigInteger ModExp(const BigInteger& b, const BigInteger& e, const BigInteger& n);
    static BigInteger Mod(const BigInteger& a, const BigInteger& n);

private:
    // The library number; MapException for an empty BigInteger.
    dig* number() const;

    std::shared_ptr<DigHolder> holder_;
};
