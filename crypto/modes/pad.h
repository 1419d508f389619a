#pragma once
// Padding of a final block by the padding codes of cipher_ids.h, and its removal.
#include <cstddef>
#include <cstdint>

// buffer holds k data bytes and has room for blockLength. Writes the padding into bytes k .. blockLength - 1
// and returns 1, or writes nothing and returns 0 when the code gives no block (1956 with k = 0, 1959, a code
// it does not know) or k is not below blockLength.
int conv_pad(uint8_t* buffer, size_t k, size_t blockLength, int paddingCode);

// The number of data bytes in the padded last block (0 .. blockLength), or -1 when the padding is bad. For the
// length-byte codes (1957, 1958, 1960, 1961) and 1962 the whole block is examined whatever its content, so the
// time taken does not tell where the padding went wrong.
int conv_unpad(const uint8_t* block, size_t blockLength, int paddingCode);

// conv_pad and conv_unpad with blocks of 8 bytes.
int pad(uint8_t* buffer, size_t k, int paddingCode);
int unpad(const uint8_t* block, int paddingCode);

// True for 0 and the codes 1956 to 1962.
bool conv_padding_known(int paddingCode);
