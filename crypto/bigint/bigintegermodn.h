#pragma once

#include "crypto/bigint/biginteger.h"

// A value together with its modulus, with modular arithmetic as operators. Every result carries this
// object's modulus; the other operand's modulus is ignored. Copies share both numbers (see BigInteger on
// threads).
class BigIntegerModN {
public:
    // Shares both; a value at or above the modulus is replaced by value mod modulus.
    BigIntegerModN(const BigInteger& value, const BigInteger& modulus);
    // Both from big-endian bytes; the value is not reduced.
    BigIntegerModN(const ByteArray_constSlice& value, const ByteArray_constSlice& modulus);
    BigIntegerModN(const ByteArray_constSlice& value, const BigInteger& modulus);

    // The values are equal; the moduli are not compared.
    bool operator==(const BigIntegerModN& other) const;
    bool operator==(int v) const;

    BigIntegerModN inverse() const;
    BigIntegerModN operator^(const BigIntegerModN& e) const;
    BigIntegerModN operator-(const BigIntegerModN& b) const;
    BigIntegerModN operator+(const BigIntegerModN& b) const;
    BigIntegerModN operator*(const BigIntegerModN& b) const;

    ByteArray ToBytes() const { return value_.ToBytes(); }
    ByteArray ToComplement2Bytes() const { return value_.ToComplement2Bytes(); }
    std::string ToHex() const { return value_.ToHex(); }

private:
    BigInteger value_;
    BigInteger modulus_;
};
