#pragma once
// The streaming cipher layer: turns the crypto library's whole-block cipher calls (conv_ for DES, Triple DES
// and AES; rc2_ for RC2) into PKCS#11's update and final calls of any length. Input that does not yet fill a
// block waits in a small pending buffer; an update hands whole blocks straight from the input to the output.
// Decryption with a padding code keeps one whole block pending (the reserve), since only the final call may
// strip the padding from the last block.
//
// Statuses are the library's: 0; MAP_ALLOCATION (4) when the output buffer is too small, the needed length
// stored; MAP_INVALID_PARAMETER (32) for data that cannot be finished (a partial block, bad padding); any
// other status passed on from the library. A size query (null output) or a short buffer consumes nothing.
// Nothing allocates.
#include <cstddef>
#include <cstdint>

#include "crypto/modes/convmech.h"
#include "crypto/modes/rc2mech.h"

// The cipher algorithm id of RC2 beside conv_'s 0 to 6.
constexpr int MYCONV_RC2 = 7;
constexpr std::size_t kMyconvPending = 32; // two blocks of the largest block size

struct myconv_context {
    union {
        conv_context conv; // DES, Triple DES, AES
        rc2_context rc2;   // RC2
    } engine;
    uint8_t pending[kMyconvPending];
    uint32_t pendingCount;
    uint32_t reserve; // bytes an update leaves pending: one block when decrypting with a padding code
};

// Starts the library's context (RC2 with the key length and effective bits, the others with the key alone,
// whose length the algorithm id fixes), empties the pending buffer and sets the reserve. iv may be null in
// ECB and the MAC mode.
int myconv_start_mode(int alg, int mode, myconv_context* context, int paddingCode, const uint8_t* key,
                      int keyLength, int effectiveBits, const uint8_t* iv);

// An update: enciphers or deciphers every whole block that need not stay pending. *outLength receives the
// output length (always 0 in the CBC-MAC mode 8, where the MAC advances and nothing is written).
int myconv_do_mode(int alg, int mode, myconv_context* context, int paddingCode, const uint8_t* in,
                   std::size_t inLength, uint8_t* out, std::size_t* outLength);

// The last data and the finish: padding added on encryption, checked and removed on decryption, the MAC
// written in mode 8. The size asked for is an upper bound when decrypting with a padding code.
int myconv_stop_mode(int alg, int mode, myconv_context* context, int paddingCode, const uint8_t* in,
                     std::size_t inLength, uint8_t* out, std::size_t* outLength);

// The block length of the run: 8 for DES, Triple DES and RC2, 16 for AES.
std::size_t myconv_block_length(int alg, const myconv_context* context);
