// DES key schedule (FIPS 46-3): PC-1, the sixteen rotations of C and D, and PC-2 by table lookups over 7-bit
// groups of C and D. The subkeys are laid out as desc0200.cpp reads them: word 2r holds the 6-bit groups
// 1, 3, 5, 7 of round r's subkey in bits 24-29, 16-21, 8-13, 0-5, word 2r + 1 the groups 2, 4, 6, 8.
#include "crypto/ciphers/des.h"

#include "crypto/ciphers/des_tables.h"
#include "crypto/constant_time.h"

#include <array>
#include <cstring>

namespace {

struct SubkeyWords {
    uint32_t odd;  // groups 1, 3, 5, 7
    uint32_t even; // groups 2, 4, 6, 8
};

// PC-2 of the 56-bit register C || D (each 28 bits) into the two schedule words of one round.
constexpr SubkeyWords permutedChoice2(uint32_t c, uint32_t d)
{
    SubkeyWords words{0, 0};
    for (int group = 0; group < 8; ++group) {
        uint32_t value = 0;
        for (int b = 0; b < 6; ++b) {
            const int bit = des_tables::kPc2[group * 6 + b]; // 1 = the most significant bit of C
            value = value << 1 | (bit <= 28 ? c >> (28 - bit) & 1 : d >> (56 - bit) & 1);
        }
        const int shift = 24 - 8 * (group / 2);
        (group % 2 == 0 ? words.odd : words.even) |= value << shift;
    }
    return words;
}

// PC-2 is a bit selection, so it is the OR of its values on the four 7-bit groups of C and of D.
using Pc2Table = std::array<SubkeyWords, 128>;

constexpr std::array<Pc2Table, 8> makePc2Tables()
{
    std::array<Pc2Table, 8> tables{};
    for (int part = 0; part < 8; ++part) {
        const int shift = 21 - 7 * (part % 4);
        for (uint32_t v = 0; v < 128; ++v)
            tables[part][v] = part < 4 ? permutedChoice2(v << shift, 0) : permutedChoice2(0, v << shift);
    }
    return tables;
}

constexpr std::array<Pc2Table, 8> kPc2Tables = makePc2Tables();

void permutedChoice1(const uint8_t* key, uint32_t& c, uint32_t& d)
{
    c = d = 0;
    for (int i = 0; i < 56; ++i) {
        const int bit = des_tables::kPc1[i] - 1;
        const uint32_t value = key[bit >> 3] >> (7 - (bit & 7)) & 1;
        if (i < 28)
            c |= value << (27 - i);
        else
            d |= value << (55 - i);
    }
}

uint32_t rotl28(uint32_t v, int n)
{
    return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFF;
}

} // namespace

void des_makekeys(uint32_t* schedule, const uint8_t* key)
{
    uint32_t c, d;
    permutedChoice1(key, c, d);
    for (int round = 0; round < 16; ++round) {
        c = rotl28(c, des_tables::kKeyShifts[round]);
        d = rotl28(d, des_tables::kKeyShifts[round]);
        uint32_t odd = 0, even = 0;
        for (int part = 0; part < 4; ++part) {
            const int shift = 21 - 7 * part;
            const SubkeyWords& fromC = kPc2Tables[part][c >> shift & 0x7F];
            const SubkeyWords& fromD = kPc2Tables[4 + part][d >> shift & 0x7F];
            odd |= fromC.odd | fromD.odd;
            even |= fromC.even | fromD.even;
        }
        schedule[2 * round] = odd;
        schedule[2 * round + 1] = even;
    }
    // c and d held key bits: not left on the stack.
    ct::wipe(&c, sizeof c);
    ct::wipe(&d, sizeof d);
}
