#pragma once
// The hash mechanism of the crypto library: numbered hash algorithms behind one incremental interface
// (start, do, stop), its one-shot and stream forms, and HMAC (RFC 2104) on top of it.
//
// Every function keeps its state in the caller's hash_context, allocates nothing and returns a map status:
// 0, MAP_INVALID_PARAMETER for an id without implementation (nothing written then), MAP_FILE_IO for a stream
// that cannot be measured or read. Lengths are byte counts; data may be null when its length is 0. The same id
// must be passed to every call on one context. A context is used by one thread at a time; different contexts
// are independent.

#include "crypto/numbers/map.h"

#include <cstdint>
#include <cstdio>

// hash mechanism ids. 1, 4 and 12 (MD2) answer their lengths only; ids above 13 do not exist.
enum : unsigned {
    HASH_MDC2 = 0,          // MDC-2 over DES, 16-byte digest
    HASH_MD5 = 2,
    HASH_SHA1 = 3,
    HASH_MDC4 = 5,          // MDC-4 over DES, 16-byte digest
    HASH_DES_TWO_KEYS = 6,  // keyed DES hash with two fixed keys, 16-byte digest
    HASH_DES_SINGLE = 7,    // Matyas-Meyer-Oseas over DES, 8-byte digest
    HASH_RIPEMD160 = 8,
    HASH_SHA256 = 9,
    HASH_SHA384 = 10,
    HASH_SHA512 = 11,
    HASH_MD2 = 12,
    HASH_SHA224 = 13,
};

constexpr uint32_t kHashMaxDigestLength = 64;
constexpr uint32_t kHashMaxBlockLength = 128;

// State of one running hash or HMAC. Callers own the storage and never read the fields.
//
// Implementation notes: chainingState holds the algorithm's chaining words in host order (copied in and out
// with memcpy), or the DES registers as bytes; after stop_hash of a standard id it begins with the digest.
// pendingBlock holds pendingCount < block length input bytes, already translated, that wait for a whole block;
// the block count counts compressed blocks (low word, then high word as carry), so the message length is
// block count * block length + pendingCount bytes.
struct hash_context {
    alignas(8) uint8_t chainingState[64];
    uint32_t blockCountLow;
    uint32_t blockCountHigh;
    uint8_t pendingBlock[128];
    uint32_t pendingCount;
    uint32_t translateFlag;
    uint8_t translationTable[256];
    uint32_t hashId;
};

// Digest and block length of an id; 0 above 13.
uint32_t hash_digestLength(unsigned id);
uint32_t hash_blockLength(unsigned id);

int start_hash(unsigned id, hash_context* ctx);
// As start_hash; a non-null table of 256 bytes substitutes every input byte (never the padding).
int start_hash_trans(unsigned id, const uint8_t* table, hash_context* ctx);
int do_hash(unsigned id, hash_context* ctx, const uint8_t* data, uint32_t len);
// Feeds the final data, pads and writes hash_digestLength(id) bytes to out. All of data is read before out is
// written, so they may be one buffer. paddingCode matters for ids 0, 5 and 7 only (0: drop a partial block).
// The context must be started again before further use.
int stop_hash(unsigned id, hash_context* ctx, int paddingCode, const uint8_t* data, uint32_t len, uint8_t* out);

int hash_mes(unsigned id, int paddingCode, const uint8_t* data, uint32_t len, uint8_t* out);
// As hash_mes; a non-null initialValue replaces the first digest-length bytes of the chaining state after start.
int hash_mes_i(unsigned id, int paddingCode, const uint8_t* initialValue, const uint8_t* data, uint32_t len,
               uint8_t* out);

// Hashes a seekable stream from its position to its end. A stream whose length cannot be measured (a pipe)
// or a short read gives MAP_FILE_IO and leaves out unwritten.
int hash_file(unsigned id, int paddingCode, FILE* stream, uint8_t* out);
int hash_file_i(unsigned id, int paddingCode, const uint8_t* initialValue, FILE* stream, uint8_t* out);

// HMAC (RFC 2104). The key is not kept in the context: stop_hmac needs it again. Key blocks are wiped
// before every return.
int start_hmac(unsigned id, hash_context* ctx, const uint8_t* key, uint32_t keyLength);
int do_hmac(unsigned id, hash_context* ctx, const uint8_t* data, uint32_t len);
int stop_hmac(unsigned id, hash_context* ctx, const uint8_t* data, uint32_t len, const uint8_t* key,
              uint32_t keyLength, uint8_t* out);
int hmac_mes(unsigned id, const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t len, uint8_t* out);

// Writes n decimal digit characters (no terminating zero) for the first n nibbles of data, high nibble first;
// nibbles A to F become '0' to '5'. MAP_INVALID_PARAMETER for n outside 1 to 16.
int decimalize(const uint8_t* data, int n, char* out);
