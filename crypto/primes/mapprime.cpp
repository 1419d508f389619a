// Prime tests and searches (module mapprime).
#include "crypto/primes/mapprime.h"

#include "crypto/primes/primebase.h"
#include "crypto/primes/scratch.h"
#include "crypto/primes/sieve.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <utility>

using tolvenar::ScratchNumbers;
using tolvenar::Sieve;

namespace {

bool isOne(const dig* x)
{
    // Expects a normalised x: exactly one digit, holding 1.
    return x[0] == 1 && x[1] == 1;
}

// Fills `length` bytes from getrandom(2); false when the kernel cannot give them.
bool randomBytes(uint8_t* out, size_t length)
{
    // getrandom may return fewer bytes than asked, so the loop goes on from where it stopped; a
    // call interrupted by a signal is retried.
    while (length > 0) {
        const ssize_t got = getrandom(out, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

// base := uniform in 2 .. n - 1, by rejection over numbers of n's bit length.
map_status randomBase(const dig* n, dig* base)
{
    const int32_t top = map_topb(n);
    // bytes covers bits 0 to `top` of n, and mask keeps only the top byte's bits at or below bit
    // top, so each draw is below 2^(top + 1). Example: top = 9 gives bytes = 2 and mask = 0x03.
    const uint32_t bytes = static_cast<uint32_t>(top / 8 + 1);
    uint8_t buffer[1024];
    if (bytes > sizeof buffer)
        return MAP_INVALID_PARAMETER;
    const uint8_t mask = static_cast<uint8_t>(0xFF >> (7 - top % 8));
    for (;;) {
        if (!randomBytes(buffer, bytes))
            return MAP_RANDOM_ERROR;
        buffer[0] &= mask;   // big-endian: byte 0 is the top byte
        map_sreadb(MAP_BIG_ENDIAN, bytes, buffer, base);
        // Draws are below 2^(top + 1) and n >= 2^top, so for n that is not tiny about half of them
        // or more are accepted.
        if (map_compare_dig(base, 1) > 0 && map_compare(base, n) < 0)
            break;
    }
    explicit_bzero(buffer, bytes);
    return MAP_OK;
}

// Adds to the progress counters and runs the callback; true when the caller asked to stop.
bool report(map_progress* record, int count, int progress)
{
    // Without a record the search is never cancelled.
    if (!record)
        return false;
    if (record->counters) {
        record->counters[1] += count;
        record->counters[2] += progress;
    }
    if (record->callback)
        record->callback(record);
    return record->cancel != 0;
}

// Moves p along the progression to the next candidate the sieve accepts (p itself when it is accepted).
void nextAccepted(Sieve& sieve, dig* p, const dig* q, dig* scratch)
{
    // Residues are stepped without touching p; p catches up with one addMultiple once a candidate
    // is accepted, and also every UINT32_MAX steps so the multiplier fits in 32 bits. The loop
    // ends only on an accepted candidate; callers check hopeless before the first call.
    uint32_t steps = 0;
    while (!sieve.accepted()) {
        sieve.advance();
        if (++steps == UINT32_MAX) {
            tolvenar::addMultiple(p, q, steps, scratch);
            steps = 0;
        }
    }
    tolvenar::addMultiple(p, q, steps, scratch);
}

void stepOn(Sieve& sieve, dig* p, const dig* q, dig* scratch)
{
    // The current candidate was accepted and then failed its test, so it is stepped past first.
    sieve.advance();
    tolvenar::addMultiple(p, q, 1, scratch);
    nextAccepted(sieve, p, q, scratch);
}

// x := x mod 2^w with bit w set.
void keepLowBits(dig* x, uint32_t w)
{
    // digits is the index of the digit holding bit w. Example: w = 40 gives digits = 2; x[2] keeps
    // bits 0 to 7, the count becomes 2, and setting bit 40 keeps the top digit non-zero. A shorter
    // x only gains the bit.
    const uint32_t digits = w / 32 + 1;
    if (x[0] >= digits) {
        x[digits] &= (dig(1) << (w % 32)) - 1;
        x[0] = digits;
    }
    map_setbit(x, w);
}

int32_t bitLength(int64_t v)
{
    // 0 for v <= 0. Example: 1024 gives 11.
    int32_t n = 0;
    for (; v > 0; v >>= 1)
        ++n;
    return n;
}

} // namespace

map_status map_rabin(const dig* n, int count, const int* bases)
{
    // count <= 0 with bases, or count <= -1 without, does no round and reports a probable prime.
    const int rounds = bases ? count : count + 1;
    if (rounds <= 0)
        return MAP_PROBABLE_PRIME;
    // Below 3 and even numbers are answered directly: the rounds need an odd n >= 3.
    if (n[0] == 0 || (n[0] == 1 && n[1] < 3))
        return n[0] == 1 && n[1] == 2 ? MAP_PROBABLE_PRIME : MAP_NOT_PRIME;
    if ((n[1] & 1) == 0)
        return MAP_NOT_PRIME;
    const size_t words = n[0] + 5;
    ScratchNumbers scratch;
    // map_exp writes its modulus, so a copy is used and n stays unwritten.
    dig* modulus = scratch.copyOf(n);
    dig* m = scratch.take(words);
    dig* x = scratch.take(words);
    dig* base = scratch.take(words);
    dig* y = scratch.take(2 * words);
    dig* t = scratch.take(2 * words);
    if (!modulus || !m || !x || !base || !y || !t)
        return MAP_ALLOCATION | scratch.release();

    // n - 1 = 2^s · x with x odd.
    map_add_int(n, -1, m);
    map_copy(m, x);
    uint32_t s = 0;
    // n is odd and at least 3, so n - 1 is even and non-zero: one shift is always due and x turns
    // odd before it could reach 0. Example: n = 13 gives m = 12, x = 3, s = 2.
    do {
        map_sright(x, 1);
        ++s;
    } while (x[0] != 0 && (x[1] & 1) == 0);

    map_status status = MAP_PROBABLE_PRIME;
    for (int round = 0; round < rounds && status == MAP_PROBABLE_PRIME; ++round) {
        map_status step = MAP_OK;
        if (bases)
            map_itodig(base, static_cast<uint32_t>(bases[round]));
        else if (round == 0)
            map_itodig(base, 2);
        else
            step = randomBase(n, base);
        if (step == MAP_OK)
            step = map_exp(base, x, modulus, y);
        if (step != MAP_OK) {
            status = step;
            break;
        }
        // A round passes at once when base^x is 1 or n - 1; otherwise up to s - 1 squarings look
        // for n - 1, and reaching 1 first fails it. Example: n = 13, base 2: y = 8, squared 64 mod
        // 13 = 12, a pass.
        bool passes = isOne(y) || map_compare(y, m) == 0;
        for (uint32_t i = 1; !passes && i < s; ++i) {
            step = map_msqu(y, t, modulus);
            if (step != MAP_OK)
                break;
            std::swap(y, t);
            if (map_compare(y, m) == 0)
                passes = true;
            else if (isOne(y))
                break;
        }
        if (step != MAP_OK)
            status = step;
        else if (!passes)
            status = MAP_NOT_PRIME;
    }
    return status | scratch.release();
}

map_status map_nextprime(dig* p, const dig* q, uint32_t a)
{
    return map_nextprime_progress(p, q, a, nullptr);
}

map_status map_nextprime_progress(dig* p, const dig* q, uint32_t a, map_progress* record)
{
    ScratchNumbers scratch;
    // addMultiple needs len(q) + 1 digits for q·k.
    dig* multiple = scratch.take(q[0] + 6);
    if (!multiple)
        return MAP_ALLOCATION | scratch.release();
    Sieve sieve(p, q, a);
    if (sieve.hopeless())
        return MAP_INVALID_PARAMETER | scratch.release();
    nextAccepted(sieve, p, q, multiple);
    for (;;) {
        // Five random rounds plus base 2.
        const map_status status = map_rabin(p, 5, nullptr);
        if (status == MAP_PROBABLE_PRIME)
            return scratch.release();
        if (status != MAP_NOT_PRIME)
            return status | scratch.release();
        if (report(record, 1, 1))
            return MAP_PROGRESS_CANCEL | scratch.release();
        stepOn(sieve, p, q, multiple);
    }
}

map_status map_nextprime_E(dig* p, const dig* q, const dig* e)
{
    return map_nextprime_E_progress(p, q, e, nullptr);
}

map_status map_nextprime_E_progress(dig* p, const dig* q, const dig* e, map_progress* record)
{
    ScratchNumbers scratch;
    dig* multiple = scratch.take(q[0] + 6);
    dig* pMinusOne = scratch.take(p[0] + 8);
    dig* divisor = scratch.take(p[0] + q[0] + e[0] + 8);
    dig* common = scratch.take(p[0] + q[0] + e[0] + 8);
    if (!multiple || !pMinusOne || !divisor || !common)
        return MAP_ALLOCATION | scratch.release();
    Sieve sieve(p, q, 1);
    if (sieve.hopeless())
        return MAP_INVALID_PARAMETER | scratch.release();
    // p - 1 + kq = p - 1 modulo gcd(q, e): when that shares a factor with p - 1, no candidate qualifies.
    map_add_int(p, -1, pMinusOne);
    map_status status = map_gcd(q, e, common);
    if (status == MAP_OK)
        status = map_gcd(pMinusOne, common, divisor);
    if (status != MAP_OK)
        return status | scratch.release();
    if (!isOne(divisor))
        return MAP_INVALID_PARAMETER | scratch.release();
    nextAccepted(sieve, p, q, multiple);
    for (;;) {
        // The callback runs once before each Rabin test, the first included.
        if (report(record, 1, 1))
            return MAP_PROGRESS_CANCEL | scratch.release();
        for (;;) {
            // Candidates with gcd(p - 1, e) != 1 are skipped with neither a test nor a report.
            map_add_int(p, -1, pMinusOne);
            const map_status status = map_gcd(pMinusOne, e, divisor);
            if (status != MAP_OK)
                return status | scratch.release();
            if (isOne(divisor))
                break;
            stepOn(sieve, p, q, multiple);
        }
        const map_status status = map_rabin(p, 5, nullptr);
        if (status == MAP_PROBABLE_PRIME)
            return scratch.release();
        // Any other answer counts as composite.
        stepOn(sieve, p, q, multiple);
    }
}

map_status map_build_prime(dig* x, dig* out, const dig* r, int bits)
{
    return map_build_prime_progress(x, out, r, bits, nullptr);
}

map_status map_build_prime_progress(dig* x, dig* out, const dig* r, int bits, map_progress* record)
{
    if (bits <= 0)
        return MAP_INVALID_PARAMETER;
    // out keeps the top bits of x so that 2r·out lands near `bits` bits. Example: topb(x) = 199,
    // topb(r) = 49, bits = 100 give w = 150 and an out of 50 bits.
    const int64_t w = int64_t(map_topb(x)) + map_topb(r) - bits + 2;
    if (w <= 0)
        return MAP_INVALID_PARAMETER;
    ScratchNumbers scratch;
    dig* twoR = scratch.take(r[0] + 6);
    dig* product = scratch.take(x[0] + r[0] + 8);
    if (!twoR || !product)
        return MAP_ALLOCATION | scratch.release();
    map_copy(r, twoR);
    map_sleft(twoR, 1);

    map_copy(x, out);
    map_sright(out, static_cast<uint32_t>(w));
    keepLowBits(x, static_cast<uint32_t>(w));
    for (;;) {
        map_mul(twoR, out, product);
        // Halving ends once 2r·out has at most `bits` bits.
        if (map_topb(product) < bits)
            break;
        map_sright(out, 1);
    }
    // out := 2r·out + 1 + 2r, the first candidate of the progression 2rk + 1.
    map_add(product, twoR, out);
    map_add_int(out, 1, out);
    // Candidates out + k·2r stay 1 mod 2r; a = 1 adds no condition.
    const map_status status = map_nextprime_progress(out, twoR, 1, record);
    return status | scratch.release();
}

map_status map_str_prime_E(dig* x, int bits, uint32_t b, uint32_t c, const dig* e, int d)
{
    return map_str_prime_E_progress(x, bits, b, c, e, d, nullptr);
}

map_status map_str_prime_E_progress(dig* x, int bits, uint32_t b, uint32_t c, const dig* e, int d,
                                    map_progress* record)
{
    if (b < 2 || (b & (b - 1)) != 0 || c >= b)
        return MAP_INVALID_PARAMETER;
    // Example: bits = 1024 gives L = 11, g = 505, h = 503, lh = 9, so t is searched at 492 bits
    // and r and s at 503.
    const int32_t L = bitLength(bits);
    const int32_t g = (bits - L - 2) / 2;
    const int32_t h = g - 2;
    const int32_t lh = bitLength(h);
    const size_t words = static_cast<size_t>(bits) / 32 + 8;

    ScratchNumbers scratch;
    dig* one = scratch.take(6);
    dig* t = scratch.take(words);
    dig* r = scratch.take(words);
    dig* s = scratch.take(words);
    dig* rs = scratch.take(2 * words);
    dig* u = scratch.take(2 * words);
    dig* v = scratch.take(2 * words);
    dig* y = scratch.take(2 * words);
    dig* exponent = scratch.take(words);
    if (!one || !t || !r || !s || !rs || !u || !v || !y || !exponent)
        return MAP_ALLOCATION | scratch.release();
    map_itodig(one, 1);

    // t, then r = 2tk + 1 and s, each from the top of what is left of x.
    map_status status = map_build_prime_progress(x, t, one, g - lh - 4, record);
    // A cancel flag already set stops the build before the next search, even when the last search
    // returned MAP_OK.
    if (status == MAP_OK && record && record->cancel)
        status = MAP_PROGRESS_CANCEL;
    if (status == MAP_OK)
        status = map_build_prime_progress(x, r, t, h, record);
    if (status == MAP_OK && record && record->cancel)
        status = MAP_PROGRESS_CANCEL;
    if (status == MAP_OK)
        status = map_build_prime_progress(x, s, one, h, record);
    if (status == MAP_OK && record && record->cancel)
        status = MAP_PROGRESS_CANCEL;
    if (status != MAP_OK)
        return status | scratch.release();

    // p0 = 1 mod r and -1 mod s: (s^(r-1) - r^(s-1)) mod rs, made odd.
    map_mul(r, s, rs);
    map_add_int(r, -1, exponent);
    // u = s^(r-1) mod rs is 1 mod r and 0 mod s; v = r^(s-1) mod rs is 0 mod r and 1 mod s; so u -
    // v is 1 mod r and -1 mod s.
    status = map_exp(s, exponent, rs, u);
    map_add_int(s, -1, exponent);
    if (status == MAP_OK)
        status = map_exp(r, exponent, rs, v);
    if (status != MAP_OK)
        return status | scratch.release();
    if (map_compare(u, v) < 0)
        map_add(u, rs, u);
    map_sub(u, v, u);
    // rs is a product of odd primes, so adding it makes an even u odd; a zero difference also gets
    // rs.
    if (u[0] == 0 || (u[1] & 1) == 0)
        map_add(u, rs, u);

    // start = 2^(bits-2) + 2^(bits-3), plus 2^(bits-6) .. 2^(bits-9) for the four bits below x's top bit.
    map_pow2(y, static_cast<uint32_t>(bits - 2));
    map_setbit(y, static_cast<uint32_t>(bits - 3));
    const int32_t top = map_topb(x);
    for (int k = 1; k <= 4; ++k)
        if (top - k >= 0 && map_testbit(x, static_cast<uint32_t>(top - k)))
            map_setbit(y, static_cast<uint32_t>(bits - 5 - k));
    // y := (floor(start / rs) + 1) · rs, raised to `bits` bits, plus p0.
    status = map_fulldiv(y, rs, v, nullptr);
    if (status != MAP_OK)
        return status | scratch.release();
    map_add_int(v, 1, v);
    map_mul(v, rs, y);
    const int32_t yTop = map_topb(y);
    if (yTop < bits - 1)
        map_sleft(y, static_cast<uint32_t>(bits - 1 - yTop));
    map_add(y, u, y);

    // Bring y to c mod b in steps of 2rs, then keep that residue with steps of rs·b.
    map_copy(rs, v);
    map_sleft(v, 1);
    // b is a power of two at most 2^31, so y[1] % b is y mod b. Each step adds 2rs, twice an odd
    // number, so only residues of y's parity are reached; a c not reached within b steps is
    // refused.
    for (uint32_t i = 0; i < b && (y[0] == 0 ? 0 : y[1]) % b != c; ++i)
        map_add(y, v, y);
    if ((y[0] == 0 ? 0 : y[1]) % b != c)
        return MAP_INVALID_PARAMETER | scratch.release();
    map_copy(rs, v);
    // Shifting by log2 b gives v = rs·b, whose steps keep y mod b and mod rs. Example: b = 8
    // shifts three times.
    for (uint32_t shift = b; shift > 1; shift >>= 1)
        map_sleft(v, 1);

    if (d == 1)
        status = map_nextprime_progress(y, v, e[0] == 0 ? 1 : e[1], record);
    else
        status = map_nextprime_E_progress(y, v, e, record);
    map_copy(y, x);
    return status | scratch.release();
}

uint32_t map_testdivide(const dig* x)
{
    // The first prime that divides x is returned, so x = 0 gives 2 and a table prime gives itself.
    for (uint32_t prime : primebase)
        if (tolvenar::modWord(x, prime) == 0)
            return prime;
    return 0;
}
