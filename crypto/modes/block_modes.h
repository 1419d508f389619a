#pragma once
// The rules of the modes of operation over one block cipher, shared by the conv_ calls (DES, Triple DES, AES)
// and the rc2_ calls. Not part of the library's interface.
//
// Implementation notes:
// - chain is the context's chaining block; only its first blockLength bytes are used: the IV or the previous
//   cipher block (CBC), the shift register (CFB-8), the output block (OFB), the running MAC, or the counter.
// - The streaming rules take only lengths the caller has checked: whole blocks, except in modes 2, 3 and 6.
// - Every temporary that held key stream or data is wiped before a rule returns.
#include <cstddef>
#include <cstdint>
#include <cstring>

using BlockFunction = void (*)(const uint32_t* schedule, const uint8_t* input, uint8_t* output);

struct ModeCipher {
    BlockFunction encrypt;
    BlockFunction decrypt;
    const uint32_t* schedule;
    size_t blockLength; // 8 or 16
    int aesRounds;      // 10, 12 or 14 for AES (the processor's AES instructions may run whole calls); else 0
};

constexpr size_t kMaxBlockLength = 16;

// Modes 0 to 15.
bool mode_known(int mode);
// Every mode but 2, 3 and 6 streams whole blocks only.
bool mode_streams_whole_blocks(int mode);
bool mode_is_mac(int mode);

// The streaming rule of every mode but 10 (conv adds the XOR-encrypt-XOR MAC itself). Input and output may
// be the same buffer; the MAC modes write no output.
void mode_stream(const ModeCipher& cipher, int mode, uint8_t* chain, const uint8_t* input, uint8_t* output,
                 size_t length);

// The final rule of modes 0 to 8 and 12 to 15 over the final piece of *length bytes; stores the output length.
// Returns 0 or MAP_INVALID_PARAMETER, before any output is written, for a piece the mode cannot take: a
// non-empty piece where nothing may follow the streamed data (no padding code in modes 0, 1, 8, 12, 13; modes
// 2, 3, 6), a piece too long for the mode, a padding code that is not known, a piece that the padding code
// would drop (1959), and a last block whose padding is bad. Modes 1 and 13 with a padding code take exactly
// one block. Leaves *length unchanged on refusal.
int mode_final(const ModeCipher& cipher, int mode, uint8_t* chain, int paddingCode, const uint8_t* input,
               uint8_t* output, size_t* length);

// The split of a one-shot call: how many leading bytes go to one streaming call and how many follow to the
// final call, or MAP_INVALID_PARAMETER for a length or padding code that the mode refuses.
struct OneShotSplit {
    size_t streamed;
    size_t finalPiece;
};
int mode_split_one_shot(int mode, int paddingCode, size_t blockLength, size_t length, OneShotSplit* split);

// memcpy that accepts null pointers when n is 0 (empty final pieces may come without a buffer).
inline void mode_copy(uint8_t* destination, const uint8_t* source, size_t n)
{
    if (n)
        std::memcpy(destination, source, n);
}

// XOR of n bytes: a ^= b.
inline void mode_xor(uint8_t* a, const uint8_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        a[i] ^= b[i];
}
