#pragma once
#include "cpp_modules/ByteArray.h"

// The digest of data under a hash mechanism id of the crypto library (HASH_SHA256, ...). Throws
// std::runtime_error when the library refuses the id or the data is longer than it counts.
ByteArray Digest(unsigned hashId, const ByteArray_constSlice& data);
