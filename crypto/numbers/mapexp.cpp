// Modular exponentiation b^e mod n: sliding windows over Montgomery arithmetic for odd moduli, over long
// division for even ones, and two modular operations for e = 3.
//
// The window of k bits always starts at a set bit of e: the table holds b^(2^(k-1) + i) for the k - 1 bits i
// below it. Zero bits between windows cost one squaring each; the last bits that do not fill a window are
// taken one at a time. Timing depends on e's bits, as with any sliding window.
#include "crypto/numbers/mapinternal.h"
#include "crypto/numbers/montgomery64.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kMaxWindow = 6;

// The window for an exponent whose highest set bit is `top`: larger windows pay off for longer exponents.
int windowFor(int32_t top)
{
    if (top < 20)
        return 1;
    if (top < 100)
        return 3;
    if (top < 256)
        return 4;
    if (top < 700)
        return 5;
    return 6;
}

uint32_t bitsBelow(const dig* e, int32_t p, int count)
{
    uint32_t index = 0;
    for (int i = 1; i <= count; ++i)
        index = (index << 1) | static_cast<uint32_t>(map_testbit(e, static_cast<uint32_t>(p - i)));
    return index;
}

// The window schedule, shared by both arithmetics. Ops provides setOne(), setEntry(i), square(),
// multiplyEntry(i) and multiplyBase(); e is not zero.
template <class Ops>
void slideWindows(const dig* e, int k, Ops& ops)
{
    const int32_t top = map_topb(e);
    int32_t p;
    if (top < k - 1) {
        ops.setOne();
        p = top;
    } else {
        ops.setEntry(bitsBelow(e, top, k - 1));
        p = top - k;
    }
    auto skipZeros = [&] {
        while (p >= 0 && !map_testbit(e, static_cast<uint32_t>(p))) {
            ops.square();
            --p;
        }
    };
    skipZeros();
    while (p >= k - 1) {
        const uint32_t index = bitsBelow(e, p, k - 1);
        for (int i = 0; i < k; ++i)
            ops.square();
        ops.multiplyEntry(index);
        p -= k;
        skipZeros();
    }
    for (; p >= 0; --p) {
        ops.square();
        if (map_testbit(e, static_cast<uint32_t>(p)))
            ops.multiplyBase();
    }
}

// Limb storage of one Montgomery exponentiation, wiped when released: it holds powers of a possibly secret
// base.
class LimbBuffer {
public:
    explicit LimbBuffer(size_t count) : limbs_(new (std::nothrow) uint64_t[count]), count_(count) {}
    ~LimbBuffer()
    {
        if (limbs_)
            explicit_bzero(limbs_.get(), count_ * sizeof(uint64_t));
    }
    LimbBuffer(const LimbBuffer&) = delete;
    LimbBuffer& operator=(const LimbBuffer&) = delete;
    uint64_t* get() const { return limbs_.get(); }

private:
    std::unique_ptr<uint64_t[]> limbs_;
    size_t count_;
};

struct MontgomeryOps {
    const Montgomery64& ctx;
    uint64_t* x;
    const uint64_t* base;   // b R mod n
    const uint64_t* one;    // R mod n
    uint64_t* const* table;
    size_t m;

    void setOne() { std::memcpy(x, one, m * sizeof(uint64_t)); }
    void setEntry(uint32_t i) { std::memcpy(x, table[i], m * sizeof(uint64_t)); }
    void square() { montgomery64_sqr(ctx, x, x); }
    void multiplyEntry(uint32_t i) { montgomery64_mul(ctx, x, x, table[i]); }
    void multiplyBase() { montgomery64_mul(ctx, x, x, base); }
};

struct DivisionOps {
    dig* n;  // a working copy: the divisions shift it and back
    dig* x;
    dig* product;
    dig* quotient;
    const dig* base;  // b mod n
    dig* const* table;
    map_status status = MAP_OK;

    void reduceProduct()
    {
        status |= map_div(product, n, quotient);
        map_copy(product, x);
    }
    void setOne()
    {
        map_itodig(product, 1);
        reduceProduct();
    }
    void setEntry(uint32_t i) { map_copy(table[i], x); }
    void square()
    {
        map_square(x, product);
        reduceProduct();
    }
    void multiplyEntry(uint32_t i)
    {
        map_mul(x, table[i], product);
        reduceProduct();
    }
    void multiplyBase()
    {
        map_mul(x, base, product);
        reduceProduct();
    }
};

map_status divisionExp(const dig* b, const dig* e, const dig* n, dig* out, int k)
{
    const uint32_t len = n[0];
    const uint32_t entries = 1u << (k - 1);
    MapTemporaries t{len + 5, len + 5, len + 5, 2 * len + 5, 2 * len + 5};
    for (uint32_t i = 0; i < entries; ++i)
        t.add(len + 5);
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    dig* table[1 << (kMaxWindow - 1)];
    for (uint32_t i = 0; i < entries; ++i)
        table[i] = t[5 + i];
    DivisionOps ops{t[0], t[1], t[3], t[4], t[2], table};
    map_copy(n, ops.n);
    map_status status = map_fulldiv(b, n, nullptr, t[2]);
    if (status != MAP_OK)
        return status | t.release();

    // Entry 0 = b^(2^(k-1)); entry i + 1 = entry i * b.
    map_copy(ops.base, ops.x);
    for (int i = 1; i < k; ++i)
        ops.square();
    map_copy(ops.x, table[0]);
    for (uint32_t i = 1; i < entries; ++i) {
        map_mul(table[i - 1], ops.base, ops.product);
        ops.status |= map_div(ops.product, ops.n, ops.quotient);
        map_copy(ops.product, table[i]);
    }
    slideWindows(e, k, ops);
    if (ops.status == MAP_OK)
        map_copy(ops.x, out);
    return ops.status | t.release();
}

// out := (b^2 mod n) * b mod n.
map_status cube(const dig* b, const dig* n, dig* out)
{
    MapTemporaries t{n[0] + 5, map_max_len(n, b) + 5};
    if (!t.ok())
        return MAP_ALLOCATION | t.release();
    dig* modulus = t[0];
    dig* square = t[1];
    map_copy(n, modulus);
    map_status status = map_msqu(b, square, modulus);
    if (status == MAP_OK)
        status = map_mmul(square, b, out, modulus);
    return status | t.release();
}

// b^0 = 1 (0^0 included) and 0^e = 0 need no modular work; true when out holds one of them.
bool trivialPower(const dig* b, const dig* e, dig* out)
{
    if (e[0] == 0) {
        map_itodig(out, 1);
        return true;
    }
    if (b[0] == 0) {
        out[0] = 0;
        return true;
    }
    return false;
}

} // namespace

map_status map_mexp(const dig* b, const dig* e, const dig* n, dig* out, int k)
{
    if (!map_testbit(n, 0))
        return map_exp(b, e, n, out);
    if (trivialPower(b, e, out))
        return MAP_OK;
    k = k < 1 ? 1 : (k > kMaxWindow ? kMaxWindow : k);
    const size_t m = (n[0] + 1) / 2;
    const size_t entries = size_t{1} << (k - 1);
    // Modulus, base, one, accumulator, table, scratch.
    LimbBuffer work((4 + entries) * m + 3 * m + 2);
    // R^2 = 2^(128 m) and the reduced base, as numbers.
    MapTemporaries t{static_cast<uint32_t>(4 * m + 6), n[0] + 5, n[0] + 5};
    if (!work.get() || !t.ok())
        return MAP_ALLOCATION | t.release();
    dig* rSquared = t[0];
    map_pow2(rSquared, static_cast<uint32_t>(128 * m));
    map_status status = map_fulldiv(rSquared, n, nullptr, t[1]);
    status |= map_fulldiv(b, n, nullptr, t[2]);
    if (status != MAP_OK)
        return status | t.release();

    uint64_t* modulus = work.get();
    uint64_t* base = modulus + m;
    uint64_t* one = base + m;
    uint64_t* x = one + m;
    uint64_t* tableStart = x + m;
    uint64_t* scratch = tableStart + entries * m;
    montgomery64_from_dig(modulus, m, n);
    const Montgomery64 ctx{m, modulus, montgomery64_nprime(modulus[0]), scratch};

    // Into Montgomery form: multiplying by R^2 mod n gives v R mod n.
    montgomery64_from_dig(x, m, t[1]);  // R^2 mod n
    montgomery64_from_dig(base, m, t[2]);
    montgomery64_mul(ctx, base, base, x);
    std::memset(one, 0, m * sizeof(uint64_t));
    one[0] = 1;
    montgomery64_mul(ctx, one, one, x);

    uint64_t* table[1 << (kMaxWindow - 1)];
    for (size_t i = 0; i < entries; ++i)
        table[i] = tableStart + i * m;
    MontgomeryOps ops{ctx, x, base, one, table, m};
    std::memcpy(x, base, m * sizeof(uint64_t));
    for (int i = 1; i < k; ++i)
        ops.square();
    std::memcpy(table[0], x, m * sizeof(uint64_t));
    for (size_t i = 1; i < entries; ++i)
        montgomery64_mul(ctx, table[i], table[i - 1], base);

    slideWindows(e, k, ops);

    // Out of Montgomery form: a product with 1 divides by R.
    std::memset(one, 0, m * sizeof(uint64_t));
    one[0] = 1;
    montgomery64_mul(ctx, x, x, one);
    montgomery64_to_dig(out, x, m);
    return t.release();
}

map_status map_exp(const dig* b, const dig* e, const dig* n, dig* out)
{
    if (trivialPower(b, e, out))
        return MAP_OK;
    if (n[0] == 0)
        return MAP_DIVISION_BY_ZERO;
    if (map_compare_dig(e, 3) == 0)
        return cube(b, n, out);
    // e = 65537 gets window 1 from the table: sixteen squarings and one product.
    const int k = windowFor(map_topb(e));
    if (map_testbit(n, 0))
        return map_mexp(b, e, n, out, k);
    return divisionExp(b, e, n, out, k);
}
