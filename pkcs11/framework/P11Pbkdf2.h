#pragma once
// PBKDF2 of PKCS#5 v2.0 with HMAC-SHA-1.
#include "pkcs11/framework/P11Types.h"

enum { kPbkdf2NoMemory = 1, kPbkdf2HmacFailure = 32 };

// Derives keyLength bytes into output; an iteration count of 0 acts as 1. 0 success, kPbkdf2NoMemory, or
// kPbkdf2HmacFailure (also for lengths that the HMAC cannot take).
int PBKDF2_HMACSHA1(const CK_BYTE* password, CK_ULONG passwordLength, const CK_BYTE* salt, CK_ULONG saltLength,
                    CK_ULONG iterations, CK_ULONG keyLength, CK_BYTE* output);
