#pragma once
// Which arithmetic routine a secret number goes through. The suite that lists ExponentProbe.cpp is linked with
// --wrap for the crypto library's exponentiations and inverse (tests/pkcs11/framework/CMakeLists.txt): each
// call made from another part of the program is recorded, while recording is on, with the number it raises or
// inverts and the exponent, and then runs as usual.
#include <cstdint>
#include <vector>

#include "crypto/numbers/map.h"

namespace probe {

enum class Routine {
    variableTimePower, // map_exp, map_mexp: sliding windows that skip zero bits
    inverse,           // map_inv: Euclid's steps, as many as the operand asks
    fixedWindowPower,  // map_mexp_consttime
    chinesePower,      // map_exp_chinese_consttime (an RSA private key's halves; no exponent recorded)
};

struct Call {
    Routine routine;
    std::vector<uint32_t> operand; // the base, or the number inverted: its digits, least significant first
    std::vector<uint32_t> exponent;
};

// Starts recording (forgetting earlier calls); stop() ends it and hands the calls over.
void start();
std::vector<Call> stop();

// The digits of a library number, and of a big-endian byte string, least significant first, without zero top
// digits: the form a Call holds.
std::vector<uint32_t> digitsOf(const dig* x);
std::vector<uint32_t> digitsOf(const std::vector<unsigned char>& bigEndian);

} // namespace probe
