#pragma once
// The token's random source, seeded once from the token database's seed and the kernel's, at its first draw
// (construction only keeps the seed). A process that forks gets a fresh state on its next draw, so a child
// never repeats its parent's bytes.
#include "pkcs11/framework/pkcs11.h"

struct P11Random;

CK_RV P11Random_construct(P11Random** random, const CK_BYTE* seed, CK_ULONG seedLength);
CK_RV P11Random_destruct(P11Random** random);
CK_RV P11Random_bytes(P11Random* random, CK_BYTE* buffer, CK_ULONG length);
CK_RV P11Random_reseed(P11Random* random, const CK_BYTE* seed, CK_ULONG length);
