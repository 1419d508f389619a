#pragma once
// The switch that keeps the crypto library on its portable code: TORVI_CRYPTO_PORTABLE=1 in the environment
// turns off every processor-specific path (AES and SHA instructions, carry-less multiplication). Each path
// reads it when it is chosen, so a test or a comparison run can set it before the first use.

#include <cstdlib>
#include <cstring>

inline bool crypto_portable_requested()
{
    const char* value = std::getenv("TORVI_CRYPTO_PORTABLE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}
