// The library's number-theoretic random generator: a 128-byte output pool refilled by repeated squaring or
// cubing modulo a large modulus, seeded and reseeded by the caller.
#pragma once

#include "crypto/numbers/map.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

enum { kCsprgbgPoolSize = 128 };

// Caller-provided generator record.
//
// Implementation notes: `secret` is the hidden state x below the modulus; a refill absorbs (secret, data),
// then steps x by the variant's rule 128 times, and each step gives one pool byte: the lowest byte of x
// (variants 0 and 1) or eight lowest bits gathered over eight steps (variants 2 and 3). The state left after
// the last step becomes the new secret, so the pool never holds the state that later bytes come from.
// `seeded` stays 0 until seed data of non-zero length have been absorbed; draws are refused until then.
struct csprgbg_state {
    int status;     // 1: initialised
    int variant;    // 0 to 3
    int position;   // next pool byte; kCsprgbgPoolSize: the pool is used up
    uint8_t pool[kCsprgbgPoolSize];
    dig* modulus;
    pthread_mutex_t lock;
    dig* secret;
    int seeded;
};

// Creates the lock; for variant 0 to 3 takes a copy of the modulus (or the built-in 1024-bit one), sets the
// status to 1 and absorbs the seed (seed may be null when seedLength is 0). MAP_ALLOCATION when storage is
// short.
// A variant above 3 only creates the lock and returns 0; the record stays uninitialised.
int csprgbg_init(csprgbg_state* record, const uint8_t* seed, size_t seedLength, const dig* modulus, int variant);

// Destroys the lock and releases the numbers; afterwards every operation returns MAP_RANDOM_ERROR.
int csprgbg_exit(csprgbg_state* record);

// Copies the next `length` bytes of the stream into out. MAP_RANDOM_ERROR when uninitialised or before any
// seed data; a failed refill returns its status with out zeroed, never bytes already handed out.
int csprgbg_bytes(csprgbg_state* record, uint8_t* out, size_t length);

// out := lo + (x mod (hi - lo)) with x drawn from the stream, so lo <= out < hi. MAP_SUBTRACTION_NEGATIVE when
// hi < lo, MAP_DIVISION_BY_ZERO when hi = lo (out unchanged), MAP_ALLOCATION on allocation, MAP_RANDOM_ERROR as
// for csprgbg_bytes. out needs len(hi) + 5 words.
int csprgbg_range(csprgbg_state* record, const dig* lo, const dig* hi, dig* out);

// Absorbs data into the hidden state and refills the pool.
int csprgbg_reseed(csprgbg_state* record, const uint8_t* data, size_t length);

#ifdef __cplusplus
}
#endif
