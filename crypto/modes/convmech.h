#pragma once
// Modes of operation and padding over DES, Triple DES and AES (ids in cipher_ids.h), in three forms: a
// streaming interface (start, any number of streaming calls, one final call) over a caller-provided context,
// a one-shot call over one buffer and a call over two open streams.
//
// Every call returns a map status: 0, MAP_INVALID_PARAMETER (0x20) for every refusal, MAP_FILE_IO (0x2000)
// for a short read or write of conv_file. Nothing allocates. The algorithm and the mode are passed again to
// every streaming and final call and must equal those given at the start. Refusals come before any output is
// written, except that conv_file has written the streamed part when the final step refuses a bad padding.
#include "crypto/modes/cipher_ids.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t kConvScheduleWords = 180;

struct conv_context {
    uint32_t keySchedule[kConvScheduleWords]; // from word 0; in mode 9 the second DES schedule from word 32
    uint8_t chain[16];                        // the chaining block; the first blockLength bytes are used
    uint32_t macByteCount;                    // mode 10: bytes given to the streaming calls so far
    uint32_t blockLength;                     // 8 or 16
    uint32_t mode;
    uint32_t algorithm;
};

// Makes the key schedule (the AES decryption schedule in modes 1 and 13) and the chaining block: the IV's
// first blockLength bytes; zeros in the MAC modes 8 to 11 and in ECB, which do not read the IV (it may be
// null there). The key is 8, 16 or 24 bytes for ids 0, 1, 2 (16 in mode 9: K1 then K2), 16, 24 or 32 for
// AES. Refuses an algorithm above 6, a mode above 15, mode 9 and 11 other than with DES, mode 10 other than
// with DES or two-key Triple DES, and a null key or needed IV, before writing anything.
int conv_start_mode(int algorithm, int mode, conv_context* context, const uint8_t* key, const uint8_t* iv);

// Processes length bytes: a multiple of the block length, except in modes 2, 3 and 6, which take any length.
// Input and output may be the same buffer; the MAC modes write no output (it may be null).
int conv_do_mode(int algorithm, int mode, conv_context* context, const uint8_t* input, uint8_t* output,
                 size_t length);

// Processes the final piece of *length bytes and stores the final output's length in *length: with a padding
// code, modes 0 and 12 take 0 .. B - 1 bytes and write 0 or B; modes 1 and 13 take the last block and write
// the data it holds; modes 4, 5, 7, 14, 15 take 0 .. B bytes and write as many; the MAC modes write the B-byte
// MAC (mode 10 takes up to 15 bytes, the others up to B - 1). Without a padding code, and in modes 2, 3, 6, the
// final piece must be empty. On success the key schedule area is wiped; the chaining block stays (the MAC in
// the MAC modes). On refusal nothing is written, *length is unchanged and the schedule stays: the owner wipes
// an abandoned context.
int conv_stop_mode(int algorithm, int mode, conv_context* context, int paddingCode, const uint8_t* input,
                   uint8_t* output, size_t* length);

// Start, one streaming call and the final call over one buffer, with a context of its own that is wiped
// before returning. *length is the input length on entry and the output length on return. The output needs
// room for the input length plus B in modes 0 and 12 with a padding code, B in the MAC modes, and the input
// length otherwise. Refuses in addition: without padding code a length that is not a multiple of B in modes
// 0, 1, 12 and 13; modes 1 and 13 with a padding code and an empty input; mode 8 without a padding code; modes
// 9 and 11 with a padding code other than 1956.
int conv_mes(int algorithm, int mode, int paddingCode, const uint8_t* key, const uint8_t* iv,
             const uint8_t* input, uint8_t* output, size_t* length);

// As conv_mes from the input stream's current position to its end, writing at the output stream's position.
// The input must be seekable (its size is found by seeking to the end and back). CBC and ECB decryption
// without a padding code are refused.
int conv_file(int algorithm, int mode, int paddingCode, const uint8_t* key, const uint8_t* iv, FILE* input,
              FILE* output);
