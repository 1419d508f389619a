// Galois/Counter Mode for AES, NIST SP 800-38D.
#pragma once

#include "crypto/aead/ghash.h"
#include "crypto/modes/convmech.h"

#include <cstddef>
#include <cstdint>

// Caller-provided state of one GCM operation.
//
// Implementation notes:
//  - X is the running GHASH value over the additional data (zero-padded to a whole block) and the cipher
//    blocks hashed so far; the streaming call only takes whole blocks, so X never holds a partial block.
//  - adLength and dataLength are byte counts in 64 bits; the length block carries them as 64-bit bit
//    counts (SP 800-38D, 7.1 step 5), so no input within the standard's limits wraps.
//  - counter is the mode-15 context whose chaining block is the next counter block; inc32 never carries
//    past the last four bytes.
//  - maskedTag is E(K, J0), XORed into the final GHASH value to give the tag.
struct gcm_context {
    uint8_t X[16];
    ghash_key hashKey;
    uint64_t adLength;
    uint64_t dataLength;
    conv_context counter;
    uint8_t maskedTag[16];
    uint32_t algorithm;
    uint8_t direction;   // non-zero: encryption
    uint32_t state;      // set by the start, cleared by the final call
};

// Starts a GCM operation with AES (CONV_AES_128 to CONV_AES_256) under key, with the IV (at least one byte) and the
// additional data. Returns 0, or MAP_INVALID_PARAMETER for another algorithm, an empty IV or lengths beyond SP 800-38D.
int conv_start_gcm(int algorithm, uint8_t direction, const uint8_t* key, const uint8_t* iv, size_t ivLength,
                   const uint8_t* additionalData, size_t additionalDataLength, gcm_context* context);

// Enciphers or deciphers whole blocks (length a multiple of 16). input and output may be the same buffer
// but must not overlap otherwise. MAP_INVALID_PARAMETER for another length, a context not started, or a payload beyond
// 2^36 - 32 bytes.
int conv_do_gcm(gcm_context* context, const uint8_t* input, uint8_t* output, size_t length);

// Final piece. Encryption: input is the last 0 to 16 bytes of plain text; output receives the cipher bytes and the
// first tagLength (8 to 16) bytes of the tag; *outputLength := inputLength + tagLength. Decryption: input is the last 0
// to 16 cipher bytes followed by the tag; on a matching tag the plain bytes are in output and *outputLength is their
// count; otherwise MAP_INVALID_PARAMETER and the output piece is zeroed. The tag is compared in constant time. Either
// way the context's key material is wiped. Pointers may be null where their piece is empty (output too, when
// opening an empty payload).
int conv_stop_gcm(gcm_context* context, uint8_t tagLength, const uint8_t* input, size_t inputLength,
                  uint8_t* output, size_t* outputLength);

// One-shot form. Encryption writes cipher text || tag (inputLength + tagLength bytes). Decryption takes
// cipher text || tag and writes inputLength - tagLength bytes of plain text; when the tag does not match,
// the whole output is zeroed and MAP_INVALID_PARAMETER returned. output may equal input.
int conv_mes_gcm(int algorithm, uint8_t direction, const uint8_t* key, const uint8_t* iv, size_t ivLength,
                 uint8_t tagLength, const uint8_t* additionalData, size_t additionalDataLength,
                 const uint8_t* input, size_t inputLength, uint8_t* output, size_t* outputLength);
