// Counter with CBC-MAC for AES, NIST SP 800-38C.
#pragma once

#include "crypto/modes/convmech.h"

#include <cstddef>
#include <cstdint>

// Caller-provided state of one CCM operation.
//
// Implementation notes:
//  - mac is a CBC-MAC (CONV_CBC_MAC) context that has absorbed B0 and the formatted additional data, then every
//    whole payload block given so far; the final call pads the last piece and takes T from its chain.
//  - payload runs the counter mode (CONV_CTR) from A1, tagMask from A0; only the low L bytes of a counter
//    block ever change, since the payload length fits in L bytes.
//  - remaining is the count of payload bytes still due: the streaming and final calls refuse more than
//    were announced, and the final call refuses fewer.
struct ccm_context {
    conv_context mac;
    conv_context payload;
    conv_context tagMask;
    uint64_t remaining;
    uint32_t algorithm;
    uint8_t tagLength;   // M: 4 to 16, even
    uint8_t direction;   // non-zero: encryption
    uint32_t state;      // set by the start, cleared by the final call
};

// Starts a CCM operation with AES (CONV_AES_128 to CONV_AES_256). L is the size of the length field (2 to 8; the nonce
// has 15 - L bytes), M the tag length (4, 6, ..., 16). payloadLength counts the plain text on encryption and the cipher
// text with its tag on decryption. MAP_INVALID_PARAMETER for other values, a payload that does not fit in L bytes, or a
// decryption payload shorter than M.
int conv_start_ccm(int algorithm, uint8_t direction, const uint8_t* key, uint8_t L, uint8_t M, const uint8_t* nonce,
                   const uint8_t* additionalData, size_t additionalDataLength, uint64_t payloadLength,
                   ccm_context* context);

// Enciphers or deciphers whole blocks (length a multiple of 16). input and output may be the same buffer.
// MAP_INVALID_PARAMETER for another length, a context not started, or more payload than announced.
int conv_do_ccm(ccm_context* context, const uint8_t* input, uint8_t* output, size_t length);

// Final piece; *length is read and written. Encryption: input is the last 0 to 15 plain bytes; output gets the cipher
// bytes and the M-byte tag; *length := piece + M. Decryption: input is the last 0 to 15 cipher bytes followed by the
// tag; on a matching tag output holds the plain bytes and *length their count; else MAP_INVALID_PARAMETER and the
// output piece is zeroed. The payload given in all must equal the announced length. The key material is wiped either
// way. Pointers may be null where their piece is empty (output too, when opening an empty payload).
int conv_stop_ccm(ccm_context* context, const uint8_t* input, uint8_t* output, size_t* length);

// One-shot form. Encryption writes cipher text || tag (inputLength + M bytes); decryption takes cipher text || tag and
// writes inputLength - M bytes, or zeroes the whole output and returns MAP_INVALID_PARAMETER when the tag does not
// match. output may equal input.
int conv_mes_ccm(int algorithm, uint8_t direction, const uint8_t* key, uint8_t L, uint8_t M, const uint8_t* nonce,
                 const uint8_t* additionalData, size_t additionalDataLength, const uint8_t* input,
                 size_t inputLength, uint8_t* output, size_t* outputLength);
