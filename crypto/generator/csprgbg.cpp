// The number-theoretic random generator (module csprgbg).
#include "crypto/generator/csprgbg.h"

#include "crypto/constant_time.h"
#include "crypto/numbers/montgomery64.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// A record used before its init answers with the random-generator flag itself.
constexpr int kNotInitialised = MAP_RANDOM_ERROR;
constexpr int kNotSeeded = MAP_RANDOM_ERROR;
constexpr int kAllocation = MAP_ALLOCATION;
constexpr int kNegative = MAP_SUBTRACTION_NEGATIVE;
constexpr int kDivisionByZero = MAP_DIVISION_BY_ZERO;

// A public odd 1024-bit modulus, the product of two primes congruent to 3 mod 4 whose factors were not kept.
const char kBuiltInModulus[] =
    "AEC5B75D8C466FE7C5CC26A6FC87CD7FC521FE62D2084CD176E7D31D44BBE4B90BB08EB553B4AFA56DB6C06D28B5153288B770C00384D84E"
    "B22FC69EE4C9700DF79389F19D21EA95BA45F31D591084CBCBE37E57295B9CAD9D171EB9F0A40C37A15561056E7710C34E022D7EF9ED569F"
    "1FAC73EC28F44EAD271C4AF89623C445";
constexpr int kBuiltInWords = 37;

class Locked {
public:
    explicit Locked(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~Locked() { pthread_mutex_unlock(m_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pthread_mutex_t* m_;
};

// Numbers taken from map_xalloc for the length of one call; their release status joins the result.
class Scratch {
public:
    ~Scratch()
    {
        for (dig* n : numbers_)
            map_xfree(n);
    }
    dig* take(size_t words)
    {
        dig* n = map_xalloc(static_cast<uint32_t>(words));
        if (n) {
            n[0] = 0;
            numbers_.push_back(n);
        }
        return n;
    }
    // map_xfree wipes what it releases.
    int release()
    {
        int status = 0;
        for (dig* n : numbers_)
            status |= map_xfree(n);
        numbers_.clear();
        return status;
    }

private:
    std::vector<dig*> numbers_;
};

size_t words(const dig* x)
{
    return x[0];
}

// The little-endian bytes of x, zero-extended to `count` bytes (x must fit).
void toLittleEndian(const dig* x, uint8_t* out, size_t count)
{
    std::memset(out, 0, count);
    for (size_t i = 0; i < words(x); ++i)
        for (size_t b = 0; b < 4 && 4 * i + b < count; ++b)
            out[4 * i + b] = static_cast<uint8_t>(x[1 + i] >> (8 * b));
}

bool initialised(const csprgbg_state* r)
{
    return r && r->status == 1;
}

// The steps x := x^2 or x^3 mod n in Montgomery arithmetic (R = 2^(64 m) for n of m limbs): the state is held
// as y = x R mod n, which the Montgomery square keeps in that form (y^2 R^-1 = x^2 R). A step's output is the
// lowest limb of x = y R^-1, which the square that starts the next step computes alongside; x as a whole is
// made once, after the last step. The kernels run without a branch on the state. The limbs live on the stack
// for moduli up to 2048 bits and are wiped when the steps end.
class MontgomerySteps {
public:
    // n odd; y0 = x0 R mod n, below n.
    MontgomerySteps(const dig* n, const dig* y0, bool cube) : m_((words(n) + 1) / 2), cube_(cube)
    {
        const size_t count = kLimbsPerModulusLimb * m_ + 2;
        if (count > kStackLimbs) {
            heap_.reset(new (std::nothrow) uint64_t[count]);
            limbs_ = heap_.get();
        }
        if (limbs_ == nullptr)
            return;
        count_ = count;
        montgomery64_from_dig(modulus(), m_, n);
        montgomery64_from_dig(y(), m_, y0);
        ctx_ = {m_, modulus(), montgomery64_nprime(modulus()[0]), limbs_ + 3 * m_};
    }
    ~MontgomerySteps()
    {
        if (count_ != 0)
            ct::wipe(limbs_, count_ * sizeof(uint64_t));
    }
    MontgomerySteps(const MontgomerySteps&) = delete;
    MontgomerySteps& operator=(const MontgomerySteps&) = delete;

    // False when the limbs of a large modulus cannot be allocated.
    bool ok() const { return count_ != 0; }

    // Makes `count` steps (at least 1) and hands the lowest limb of each step's x to output, in order.
    template <class Output>
    void run(size_t count, Output output)
    {
        advance();
        for (size_t i = 1; i < count; ++i)
            output(advance());
        montgomery64_reduce(ctx_, x(), y());
        output(x()[0]);
    }
    // out := the x of the last step; out has room for the modulus's digits and one more.
    void result(dig* out) const { montgomery64_to_dig(out, x(), m_); }

private:
    // Modulus, y and x, then the kernels' scratch of 3 m + 2 limbs.
    static constexpr size_t kLimbsPerModulusLimb = 6;
    static constexpr size_t kStackLimbs = kLimbsPerModulusLimb * 32 + 2;

    uint64_t* modulus() const { return limbs_; }
    uint64_t* y() const { return limbs_ + m_; }
    uint64_t* x() const { return limbs_ + 2 * m_; }

    // y := y^2 or y^3 (in Montgomery form); the lowest limb of the x that y held before.
    uint64_t advance()
    {
        if (!cube_)
            return montgomery64_sqr_low(ctx_, y(), y());
        const uint64_t low = montgomery64_sqr_low(ctx_, x(), y());
        montgomery64_mul(ctx_, y(), x(), y());
        return low;
    }

    size_t m_;
    bool cube_;
    uint64_t stack_[kStackLimbs];
    std::unique_ptr<uint64_t[]> heap_;
    uint64_t* limbs_ = stack_;
    size_t count_ = 0;
    Montgomery64 ctx_{};
};

// Absorbs data into the secret and makes 128 new pool bytes. On failure the pool is emptied and wiped, so
// nothing is handed out twice; the secret is replaced only on success.
int refill(csprgbg_state* r, const uint8_t* data, size_t length)
{
    dig* n = r->modulus;
    const size_t stateBytes = 4 * words(n);
    const size_t totalBytes = stateBytes + length;
    const uint32_t rBits = 64 * static_cast<uint32_t>((words(n) + 1) / 2);
    Scratch scratch;
    // The digits of x0 R, with the sizing convention's spare words.
    dig* y0 = scratch.take(totalBytes / 4 + 1 + rBits / 32 + 5);
    std::vector<uint8_t> bytes(totalBytes);
    int status = y0 ? 0 : kAllocation;
    if (status == 0) {
        // x0 := secret || data read little-endian: the data form the high-order part.
        toLittleEndian(r->secret, bytes.data(), stateBytes);
        if (length != 0)
            std::memcpy(bytes.data() + stateBytes, data, length);
        status = map_sreadb(MAP_LITTLE_ENDIAN, static_cast<uint32_t>(totalBytes), bytes.data(), y0);
        ct::wipe(bytes.data(), bytes.size());
    }
    // y0 := x0 R mod n: reducing x0 and entering Montgomery form are one division.
    if (status == 0) {
        map_sleft(y0, rBits);
        status = map_mod(y0, n, nullptr);
    }
    uint8_t pool[kCsprgbgPoolSize] = {};
    if (status == 0) {
        MontgomerySteps steps(n, y0, r->variant == 1 || r->variant == 3);
        if (!steps.ok())
            status = kAllocation;
        // Variants 0 and 1 take a step's lowest byte, 2 and 3 its lowest bit, eight to a byte.
        const size_t stepsPerByte = r->variant < 2 ? 1 : 8;
        size_t made = 0;
        if (status == 0)
            steps.run(kCsprgbgPoolSize * stepsPerByte, [&](uint64_t low) {
                uint8_t& byte = pool[made++ / stepsPerByte];
                byte = stepsPerByte == 1 ? static_cast<uint8_t>(low) : static_cast<uint8_t>((byte << 1) | (low & 1));
            });
        if (status == 0)
            steps.result(r->secret);
    }
    if (status == 0) {
        std::memcpy(r->pool, pool, sizeof pool);
        r->position = 0;
    } else {
        ct::wipe(r->pool, sizeof r->pool);
        r->position = kCsprgbgPoolSize;
    }
    ct::wipe(pool, sizeof pool);
    return status | scratch.release();
}

// Next stream byte into *out; refills when the pool is used up.
int nextByte(csprgbg_state* r, uint8_t* out)
{
    if (r->position >= kCsprgbgPoolSize) {
        const int status = refill(r, nullptr, 0);
        if (status != 0)
            return status;
    }
    *out = r->pool[r->position];
    r->pool[r->position++] = 0;
    return 0;
}

} // namespace

int csprgbg_init(csprgbg_state* record, const uint8_t* seed, size_t seedLength, const dig* modulus, int variant)
{
    if (!record || (seedLength != 0 && !seed))
        return kNotInitialised;
    csprgbg_state* r = record;
    r->status = 0;
    r->modulus = nullptr;
    r->secret = nullptr;
    r->seeded = 0;
    pthread_mutex_init(&r->lock, nullptr);
    if (variant < 0 || variant > 3)
        return 0;

    const size_t nWords = modulus ? words(modulus) + 5 : kBuiltInWords;
    r->modulus = map_xalloc(static_cast<uint32_t>(nWords));
    r->secret = map_xalloc(static_cast<uint32_t>(nWords));
    if (!r->modulus || !r->secret) {
        map_xfree(r->modulus);
        map_xfree(r->secret);
        r->modulus = nullptr;
        r->secret = nullptr;
        return kAllocation;
    }
    int status = 0;
    if (modulus)
        map_copy(modulus, r->modulus);
    else
        status = map_sreadx(kBuiltInModulus, r->modulus);
    if (status == 0 && (words(r->modulus) == 0 || (r->modulus[1] & 1) == 0))
        status = MAP_INVALID_PARAMETER;   // the refill needs an odd modulus above zero
    if (status != 0) {
        map_xfree(r->modulus);
        map_xfree(r->secret);
        r->modulus = nullptr;
        r->secret = nullptr;
        return status;
    }
    r->secret[0] = 0;
    ct::wipe(r->pool, sizeof r->pool);
    r->position = kCsprgbgPoolSize;
    r->variant = variant;
    r->status = 1;
    if (status == 0 && seedLength != 0) {
        status = refill(r, seed, seedLength);
        r->seeded = status == 0;
    }
    return status;
}

int csprgbg_exit(csprgbg_state* record)
{
    if (!initialised(record))
        return kNotInitialised;
    csprgbg_state* r = record;
    pthread_mutex_destroy(&r->lock);
    const int status = map_xfree(r->modulus) | map_xfree(r->secret);
    ct::wipe(r->pool, sizeof r->pool);
    r->modulus = nullptr;
    r->secret = nullptr;
    r->seeded = 0;
    r->status = 0;
    return status;
}

int csprgbg_bytes(csprgbg_state* record, uint8_t* out, size_t length)
{
    if (!initialised(record))
        return kNotInitialised;
    csprgbg_state* r = record;
    Locked lock(&r->lock);
    if (!r->seeded)
        return kNotSeeded;
    for (size_t i = 0; i < length; ++i) {
        const int status = nextByte(r, out + i);
        if (status != 0) {
            ct::wipe(out, length);
            return status;
        }
    }
    return 0;
}

int csprgbg_range(csprgbg_state* record, const dig* lo, const dig* hi, dig* out)
{
    if (!initialised(record))
        return kNotInitialised;
    csprgbg_state* r = record;
    Locked lock(&r->lock);
    if (!r->seeded)
        return kNotSeeded;
    const int order = map_compare(hi, lo);
    if (order < 0)
        return kNegative;
    if (order == 0)
        return kDivisionByZero;

    Scratch scratch;
    dig* d = scratch.take(words(hi) + 5);
    dig* q = nullptr;
    if (!d)
        return kAllocation | scratch.release();
    map_sub(hi, lo, d);
    dig* x = scratch.take(words(d) + 6);
    q = scratch.take(words(d) + 6);
    if (!x || !q)
        return kAllocation | scratch.release();
    // len(d) + 1 digits, least significant first, each from four stream bytes, the first most significant.
    const size_t digits = words(d) + 1;
    int status = 0;
    for (size_t i = 1; status == 0 && i <= digits; ++i) {
        uint8_t b[4];
        for (int k = 0; status == 0 && k < 4; ++k)
            status = nextByte(r, &b[k]);
        x[i] = (dig(b[0]) << 24) | (dig(b[1]) << 16) | (dig(b[2]) << 8) | dig(b[3]);
    }
    if (status != 0)
        return status | scratch.release();
    size_t top = digits;
    while (top > 0 && x[top] == 0)
        --top;
    x[0] = static_cast<dig>(top);
    status = map_div(x, d, q);
    if (status == 0)
        map_add(x, lo, out);
    return status | scratch.release();
}

int csprgbg_reseed(csprgbg_state* record, const uint8_t* data, size_t length)
{
    if (!initialised(record) || (length != 0 && !data))
        return kNotInitialised;
    csprgbg_state* r = record;
    Locked lock(&r->lock);
    const int status = refill(r, data, length);
    if (status == 0 && length != 0)
        r->seeded = 1;
    return status;
}
