/*
 * Generates DSA and Diffie-Hellman domain parameters. A SHA-1-driven search finds a prime q from a
 * seed; hashes of the seed plus growing offsets then give candidates X, each moved to X - (X mod
 * 2q) + 1 until one is a probable prime p. g is the first h^((p - 1) / q) mod p other than 1. The
 * DSA path uses a 20-byte seed and tries h = 2, 3, ..., while the DH path draws its seed and every
 * h from the caller's csprgbg state. Numbers live in P11Dig scopes of 2L + 320 bits and leave as
 * big-endian bytes in caller buffers whose lengths are in/out.
 */
#include "pkcs11/framework/P11DomainParameters.h"

#include <cstring>
#include <vector>

#include "crypto/constant_time.h"
#include "crypto/hashes/HashMechanism.h"
#include "crypto/hashes/Sha1Block.h"
#include "crypto/primes/mapprime.h"
#include "pkcs11/framework/P11Dig.h"

const CK_BYTE kFips186T[20] = {0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89, 0x98, 0xBA,
                               0xDC, 0xFE, 0x10, 0x32, 0x54, 0x76, 0xC3, 0xD2, 0xE1, 0xF0};

namespace {

// Miller-Rabin rounds passed to map_rabin for q and for p, and the number of p candidates tried
// per q. The DSA search moves its seed after that many; the DH search gives up after that many
// times ceil(L / 1024).
constexpr int kSubprimeRounds = 24;
constexpr int kPrimeRounds = 5;
constexpr int kCandidates = 4096;
constexpr CK_ULONG kShaLength = 20;

bool probablePrime(const dig* x, int rounds)
{
    return map_rabin(x, rounds, nullptr) == MAP_PROBABLE_PRIME;
}

// out := (seed + k) mod 2^(8 length), big-endian in `length` bytes.
void seedPlus(const CK_BYTE* seed, CK_ULONG length, CK_ULONG k, CK_BYTE* out)
{
    // Works from the last byte up, reading each byte before writing it, so out may be seed itself;
    // the final carry is dropped. 00 FF + 1 gives 01 00, and FF FF + 1 gives 00 00.
    unsigned long long carry = k;
    for (CK_ULONG i = length; i-- > 0;) {
        carry += seed[i];
        out[i] = static_cast<CK_BYTE>(carry);
        carry >>= 8;
    }
}

// SHA-1 of (seed + k) mod 2^(8 length).
void shaOfSeedPlus(const CK_BYTE* seed, CK_ULONG length, CK_ULONG k, CK_BYTE out[kShaLength])
{
    std::vector<CK_BYTE> sum(length);
    seedPlus(seed, length, k, sum.data());
    hash_mes(HASH_SHA1, 0, sum.data(), static_cast<uint32_t>(length), out);
}

// The candidate X: the last ceil(bits / 8) bytes of W = V_0 + V_1 2^160 + ... + V_(count-1) 2^(160 (count-1)),
// V_k = SHA-1(seed + offset + k), reduced below 2^bits.
bool candidateX(const CK_BYTE* seed, CK_ULONG seedLength, CK_ULONG offset, CK_ULONG count, unsigned bits, dig* x)
{
    // V_0 fills the last 20 bytes and V_(count-1) the first, so the buffer reads as W in
    // big-endian; count * 160 must be at least bits. For bits 511 and count 4 the buffer is 80
    // bytes, the last 64 are kept, and the top byte is masked with 0x7F.
    std::vector<CK_BYTE> w(count * kShaLength);
    for (CK_ULONG k = 0; k < count; ++k)
        shaOfSeedPlus(seed, seedLength, offset + k, &w[(count - 1 - k) * kShaLength]);
    const CK_ULONG bytes = (bits + 7) / 8;
    CK_BYTE* top = &w[w.size() - bytes];
    if (bits % 8 != 0)
        top[0] &= static_cast<CK_BYTE>((1u << (bits % 8)) - 1);
    return P11Dig_read(x, top, bytes) == MAP_OK;
}

// p := x - (x mod 2q) + 1 (x of `bits` bits).
bool alignToTwoQ(dig* x, const dig* q, unsigned bits, dig* p)
{
    // For example, x = 100 and q = 7 give 2q = 14, 100 mod 14 = 2 and p = 99, so p - 1 is a
    // multiple of 2q. The temporaries are sized by bits, which must cover x.
    P11Dig twoQ(bits), c(bits), t(bits);
    if (!twoQ || !c || !t)
        return false;
    map_copy(q, twoQ);
    map_sleft(twoQ, 1);
    if (map_fulldiv(x, twoQ, nullptr, c) != MAP_OK || map_sub(x, c, t) != MAP_OK)
        return false;
    return map_add_int(t, 1, p) == MAP_OK;
}

// out := the number written into the buffer, its length given back; false when it does not fit.
bool writeNumber(const dig* x, CK_BYTE* out, CK_ULONG* length)
{
    // On entry the length is the room; on success it is the byte count from map_log256, written
    // without padding. A null buffer is refused.
    const CK_ULONG bytes = map_log256(x);
    if (out == nullptr || *length < bytes)
        return false;
    if (P11Dig_write(x, out, bytes) != MAP_OK)
        return false;
    *length = bytes;
    return true;
}

// The DSA primes from a SEED (the steps of FIPS 186-2 appendix 2.2 with the search restarting from SEED plus
// the last offset once 4096 candidates failed).
bool dsaPrimes(unsigned L, const CK_BYTE seedIn[kShaLength], dig* p, dig* q, int* counterOut)
{
    // n + 1 is the number of SHA-1 blocks per candidate. L = 1024 gives n = 6, so each candidate
    // uses 7 hashes and the offset advances by 7.
    const CK_ULONG n = (L - 1) / 160;
    CK_BYTE seed[kShaLength];
    std::memcpy(seed, seedIn, kShaLength);
    P11Dig x(2 * L + 320);
    if (!x)
        return false;
    for (;;) {
        CK_BYTE u[kShaLength], next[kShaLength];
        hash_mes(HASH_SHA1, 0, seed, kShaLength, u);
        shaOfSeedPlus(seed, kShaLength, 1, next);
        for (CK_ULONG i = 0; i < kShaLength; ++i)
            u[i] ^= next[i];
        // Forcing the top and bottom bits makes q an odd 160-bit number; a composite q advances
        // the seed by one.
        u[0] |= 0x80;
        u[kShaLength - 1] |= 0x01;
        if (P11Dig_read(q, u, kShaLength) != MAP_OK)
            return false;
        if (!probablePrime(q, kSubprimeRounds)) {
            seedPlus(seed, kShaLength, 1, seed);
            continue;
        }
        CK_ULONG offset = 2;
        for (int counter = 0; counter < kCandidates; ++counter, offset += n + 1) {
            if (!candidateX(seed, kShaLength, offset, n + 1, L - 1, x))
                return false;
            // Bit L - 1 makes X an L-bit number. The alignment can drop p below 2^(L - 1), and the
            // top-bit check below rejects that case.
            map_setbit(x, L - 1);
            if (!alignToTwoQ(x, q, 2 * L + 320, p))
                return false;
            if (map_topb(p) >= static_cast<int32_t>(L) - 1 && probablePrime(p, kPrimeRounds)) {
                *counterOut = counter;
                return true;
            }
        }
        // After the loop, offset is 2 + 4096 (n + 1), so the seed moves on by the last offset used
        // before a new q is sought.
        seedPlus(seed, kShaLength, offset - (n + 1), seed);
    }
}

// g := the first h^((p - 1) / q) mod p other than 1, for h = 2, 3, ...
bool dsaBase(const dig* p, const dig* q, unsigned L, dig* g)
{
    P11Dig pMinusOne(L + 64), e(L + 64), h(64);
    if (!pMinusOne || !e || !h || map_add_int(p, -1, pMinusOne) != MAP_OK ||
        map_fulldiv(pMinusOne, q, e, nullptr) != MAP_OK)
        return false;
    // h counts up from 2 with no bound; the loop ends at the first power other than 1 or when
    // map_exp fails.
    for (uint32_t value = 2;; ++value) {
        map_itodig(h, value);
        if (map_exp(h, e, p, g) != MAP_OK)
            return false;
        if (map_compare_dig(g, 1) != 0)
            return true;
    }
}

// x := x mod 2^bits with bits bits - 1 and 0 set.
void setLength(dig* x, unsigned bits)
{
    // Treats x[0] as the count of 32-bit words in use and x[words] as the top one. It drops higher
    // words, masks the partial top word and sets the top bit, which makes the top word nonzero
    // again. bits = 200 keeps 7 words, cuts the top one to 8 bits and sets bits 199 and 0.
    const uint32_t words = (bits + 31) / 32;
    if (x[0] > words)
        x[0] = words;
    if (bits % 32 != 0 && x[0] == words)
        x[words] &= (1u << (bits % 32)) - 1;
    map_setbit(x, bits - 1);
    map_setbit(x, 0);
}

} // namespace

// Loads t as five big-endian words into the SHA-1 state. It then copies ceil(bits / 8) input bytes
// (at most 64) into a zero-filled block and runs one compression with no length padding. The
// output is that state, and the block and state are wiped afterwards.
void G(const CK_BYTE t[20], const CK_BYTE* input, unsigned bits, CK_BYTE output[20])
{
    uint32_t words[5], state[5];
    for (int i = 0; i < 5; ++i)
        words[i] = static_cast<uint32_t>(t[4 * i]) << 24 | static_cast<uint32_t>(t[4 * i + 1]) << 16 |
                   static_cast<uint32_t>(t[4 * i + 2]) << 8 | t[4 * i + 3];
    SHASETSTATE(state, words);
    CK_BYTE block[kSha1BlockSize] = {};
    const unsigned bytes = bits > 512 ? 64 : (bits + 7) / 8;
    if (bytes > 0)
        std::memcpy(block, input, bytes);
    SHABLOCK(state, block);
    SHAOUT(state, output);
    ct::wipe(block, sizeof block);
    ct::wipe(state, sizeof state);
}

int gen_dsa_domain_parameters_from_seed(int L, const CK_BYTE seed[20], CK_BYTE* p, CK_ULONG* pLength, CK_BYTE* q,
                                        CK_ULONG* qLength, CK_BYTE* g, CK_ULONG* gLength, int* counter)
{
    // L must be a multiple of 64 from 512 to 1024. The buffers must have room for q's 20 bytes and
    // for L / 8 bytes each of p and g; null buffers fail later in writeNumber.
    if (L < 512 || L > 1024 || L % 64 != 0 || seed == nullptr || pLength == nullptr || qLength == nullptr ||
        gLength == nullptr || *qLength < kShaLength || *pLength < CK_ULONG(L / 8) || *gLength < CK_ULONG(L / 8))
        return 1;
    const unsigned bits = static_cast<unsigned>(L);
    P11Dig pn(2 * bits + 320), qn(2 * bits + 320), gn(2 * bits + 320);
    int found = 0;
    if (!pn || !qn || !gn || !dsaPrimes(bits, seed, pn, qn, &found) || !dsaBase(pn, qn, bits, gn))
        return 1;
    if (!writeNumber(pn, p, pLength) || !writeNumber(qn, q, qLength) || !writeNumber(gn, g, gLength))
        return 1;
    if (counter != nullptr)
        *counter = found;
    return 0;
}

int gen_dsa_domain_parameters(int L, csprgbg_state* generator, CK_BYTE* p, CK_ULONG* pLength, CK_BYTE* q,
                              CK_ULONG* qLength, CK_BYTE* g, CK_ULONG* gLength)
{
    CK_BYTE seed[kShaLength];
    // A fresh random 20-byte seed; neither it nor the counter is handed back.
    if (csprgbg_bytes(generator, seed, sizeof seed) != 0)
        return 1;
    return gen_dsa_domain_parameters_from_seed(L, seed, p, pLength, q, qLength, g, gLength, nullptr);
}

int GenerateDHPK(dig* p, int L, dig* q, int m, csprgbg_state* generator, int* counter, CK_BYTE* seedBuffer)
{
    // Returns 2 for bad arguments or a library failure and 1 when the p candidates ran out. It
    // returns 0 once p and q are found, with the seed left in seedBuffer.
    if (L < 2 || m < 2 || m >= L || p == nullptr || q == nullptr || generator == nullptr || seedBuffer == nullptr)
        return 2;
    // mPrime and lPrime are the SHA-1 blocks needed for q and for each p candidate. L = 1024 and m
    // = 160 give mPrime 1, lPrime 7 and 4096 attempts.
    const CK_ULONG mPrime = (m + 159) / 160, lPrime = (L + 159) / 160, attempts = kCandidates * ((L + 1023) / 1024);
    const CK_ULONG seedLength = (m + 7) / 8;
    const unsigned bits = 2 * static_cast<unsigned>(L) + 320;
    P11Dig x(bits);
    std::vector<CK_BYTE> u(mPrime * kShaLength);
    if (!x)
        return 2;
    for (;;) {
        // A composite q draws a whole new seed of ceil(m / 8) bytes, which seedBuffer must hold.
        if (csprgbg_bytes(generator, seedBuffer, seedLength) != 0)
            return 2;
        for (CK_ULONG i = 0; i < mPrime; ++i) {
            CK_BYTE other[kShaLength];
            // U_i = SHA-1(seed + i) XOR SHA-1(seed + mPrime + i), concatenated with U_0 first.
            // setLength then cuts the result to m bits with the top and bottom bits set.
            shaOfSeedPlus(seedBuffer, seedLength, i, &u[i * kShaLength]);
            shaOfSeedPlus(seedBuffer, seedLength, mPrime + i, other);
            for (CK_ULONG j = 0; j < kShaLength; ++j)
                u[i * kShaLength + j] ^= other[j];
        }
        if (P11Dig_read(q, u.data(), u.size()) != MAP_OK)
            return 2;
        setLength(q, static_cast<unsigned>(m));
        if (probablePrime(q, kSubprimeRounds))
            break;
    }
    // Candidate offsets start after the 2 mPrime hashes used for q and advance by lPrime per try.
    CK_ULONG offset = 2 * mPrime;
    for (CK_ULONG tried = 0; tried < attempts; ++tried, offset += lPrime) {
        if (!candidateX(seedBuffer, seedLength, offset, lPrime, static_cast<unsigned>(L), x))
            return 2;
        setLength(x, static_cast<unsigned>(L));
        if (!alignToTwoQ(x, q, bits, p))
            return 2;
        // Only a p of exactly L bits is accepted; counter is the index of the successful try.
        if (map_topb(p) == L - 1 && probablePrime(p, kPrimeRounds)) {
            if (counter != nullptr)
                *counter = static_cast<int>(tried);
            return 0;
        }
    }
    return 1;
}

int GenerateDHG(const dig* p, const dig* q, dig* g, csprgbg_state* generator)
{
    const uint32_t bits = static_cast<uint32_t>(map_topb(p) + 1);
    P11Dig pMinusOne(bits), e(bits), h(bits), two(32);
    if (!pMinusOne || !e || !h || !two)
        return MAP_ALLOCATION;
    map_status status = map_add_int(p, -1, pMinusOne);
    if (status == MAP_OK)
        status = map_fulldiv(pMinusOne, q, e, nullptr);
    map_itodig(two, 2);
    // Each round draws h anew through csprgbg_range with bounds 2 and p. It ends at the first
    // h^((p - 1) / q) mod p other than 1, or at any failing status, which is returned.
    while (status == MAP_OK) {
        status = csprgbg_range(generator, two, p, h);
        if (status == MAP_OK)
            status = map_exp(h, e, p, g);
        if (status == MAP_OK && map_compare_dig(g, 1) != 0)
            break;
    }
    return status;
}

namespace {

int dhParameters(int L, int m, csprgbg_state* generator, CK_BYTE* p, CK_ULONG* pLength, CK_BYTE* g,
                 CK_ULONG* gLength, CK_BYTE* q, CK_ULONG* qLength)
{
    const unsigned bits = 2 * static_cast<unsigned>(L) + 320;
    P11Dig pn(bits), qn(bits), gn(bits);
    std::vector<CK_BYTE> seed((m + 7) / 8);
    int counter = 0;
    // GenerateDHPK's seed and counter are dropped. p and g must have buffers; q needs one only
    // when it is asked for.
    if (!pn || !qn || !gn || GenerateDHPK(pn, L, qn, m, generator, &counter, seed.data()) != 0 ||
        GenerateDHG(pn, qn, gn, generator) != MAP_OK)
        return 1;
    if (pLength == nullptr || gLength == nullptr || !writeNumber(pn, p, pLength) || !writeNumber(gn, g, gLength))
        return 1;
    if (q != nullptr && (qLength == nullptr || !writeNumber(qn, q, qLength)))
        return 1;
    return 0;
}

} // namespace

int gen_dh_domain_parameters(int L, csprgbg_state* generator, CK_BYTE* p, CK_ULONG* pLength, CK_BYTE* g,
                             CK_ULONG* gLength)
{
    // Plain DH fixes q at 160 bits and does not hand it back.
    if (L < 512)
        return 1;
    return dhParameters(L, 160, generator, p, pLength, g, gLength, nullptr, nullptr);
}

int gen_x9_42_dh_domain_parameters(int L, int m, csprgbg_state* generator, CK_BYTE* p, CK_ULONG* pLength,
                                   CK_BYTE* g, CK_ULONG* gLength, CK_BYTE* q, CK_ULONG* qLength)
{
    // X9.42 needs L of at least 1024, m in 160 .. L - 1 and a buffer for q.
    if (L < 1024 || m < 160 || m >= L || q == nullptr)
        return 1;
    return dhParameters(L, m, generator, p, pLength, g, gLength, q, qLength);
}
