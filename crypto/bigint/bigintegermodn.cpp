/*
 * Pairs a value with a modulus and maps each operator onto the matching BigInteger modular call.
 * Every call passes this object's modulus, and each result is built through the reducing
 * constructor.
 */
#include "crypto/bigint/bigintegermodn.h"

// Only this constructor reduces. The byte constructors below keep the value exactly as it was
// read, so it may stay at or above the modulus until an operator builds a new object from it.
BigIntegerModN::BigIntegerModN(const BigInteger& value, const BigInteger& modulus)
    : value_(value >= modulus ? BigInteger::Mod(value, modulus) : value)
    , modulus_(modulus)
{
}

BigIntegerModN::BigIntegerModN(const ByteArray_constSlice& value, const ByteArray_constSlice& modulus)
    : value_(BigInteger::FromBytes(value))
    , modulus_(BigInteger::FromBytes(modulus))
{
}

BigIntegerModN::BigIntegerModN(const ByteArray_constSlice& value, const BigInteger& modulus)
    : value_(BigInteger::FromBytes(value))
    , modulus_(modulus)
{
}

bool BigIntegerModN::operator==(const BigIntegerModN& other) const
{
    return value_ == other.value_;
}

bool BigIntegerModN::operator==(int v) const
{
    // v becomes an unsigned 32-bit word first, so == -1 is a comparison with 4294967295.
    return value_ == BigInteger(v);
}

BigIntegerModN BigIntegerModN::inverse() const
{
    // Each operator result goes through the first constructor again, and so through its comparison
    // with the modulus.
    return BigIntegerModN(BigInteger::ModInverse(value_, modulus_), modulus_);
}

BigIntegerModN BigIntegerModN::operator^(const BigIntegerModN& e) const
{
    return BigIntegerModN(BigInteger::ModExp(value_, e.value_, modulus_), modulus_);
}

BigIntegerModN BigIntegerModN::operator-(const BigIntegerModN& b) const
{
    return BigIntegerModN(BigInteger::ModSub(value_, b.value_, modulus_), modulus_);
}

BigIntegerModN BigIntegerModN::operator+(const BigIntegerModN& b) const
{
    return BigIntegerModN(BigInteger::ModAdd(value_, b.value_, modulus_), modulus_);
}

BigIntegerModN BigIntegerModN::operator*(const BigIntegerModN& b) const
{
    return BigIntegerModN(BigInteger::ModMult(value_, b.value_, modulus_), modulus_);
}
