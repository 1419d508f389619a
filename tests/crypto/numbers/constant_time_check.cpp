// The constant-time check of the arithmetic on secret numbers, meant to run under valgrind's memcheck: every
// secret (an exponent's digits, a product's operands) is marked undefined, so that memcheck reports each branch
// and each memory address that depends on it. Covered: the fixed-window exponentiation on the processor's paths
// and the portable ones, the constant-time product, and the AVX-512 IFMA kernel of the paired exponentiation in
// a build whose four AVX-512 instructions are emulated (memcheck executes no AVX-512). Each result is marked
// defined again and compared with the variable-time routine's. Run without valgrind, the same program also runs
// the hardware IFMA kernel where the processor has it and demands the emulated build's results.
//
// Exit status 0 when every result agrees; memcheck's own exit status (--error-exitcode) reports a dependence.
#include "crypto/numbers/map.h"
#include "crypto/numbers/montgomery52.h"
#include "crypto/numbers/montgomery64.h"

#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

// The kernel of Ifma52Emulation.h's build.
void montgomery52_exp_pair_1024_emulated(const Montgomery52Power& first, const Montgomery52Power& second,
                                         uint32_t bits);

namespace {

std::mt19937_64 rng(20240611);
int failures = 0;

// A number of `digits` random digits with the top one non-zero, in room for `words` words.
struct Number {
    std::vector<dig> words;
    Number(uint32_t digits, uint32_t room)
        : words(room + 6, 0)
    {
        words[0] = digits;
        for (uint32_t i = 1; i <= digits; ++i)
            words[i] = static_cast<dig>(rng());
        if (digits > 0)
            words[digits] |= 0x80000000u;
    }
    dig* get() { return words.data(); }
    void makeOdd() { words[1] |= 1; }
    // What memcheck should treat as the secret: the digits, not the length.
    void hide() { VALGRIND_MAKE_MEM_UNDEFINED(&words[1], words[0] * sizeof(dig)); }
    void reveal() { VALGRIND_MAKE_MEM_DEFINED(words.data(), words.size() * sizeof(dig)); }
};

bool same(const dig* a, const dig* b)
{
    if (a[0] != b[0])
        return false;
    for (uint32_t i = 1; i <= a[0]; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

void expectSame(const dig* got, const dig* expected, const char* what)
{
    if (!same(got, expected)) {
        std::printf("FAILED: %s differs from the variable-time result\n", what);
        ++failures;
    }
}

// The variable-time oracle's status (0), the checked routine's status and result.
void expectResult(map_status oracle, map_status status, const dig* got, const dig* expected, const char* what)
{
    if (oracle != MAP_OK || status != MAP_OK) {
        std::printf("FAILED: %s: status %d, the oracle's %d\n", what, status, oracle);
        ++failures;
        return;
    }
    expectSame(got, expected, what);
}

// b^e mod n for a secret e of `exponentDigits` digits below a `bits`-bit bound.
void checkPower(uint32_t modulusDigits, uint32_t exponentDigits, const char* what)
{
    Number n(modulusDigits, modulusDigits), b(modulusDigits, modulusDigits), e(exponentDigits, exponentDigits);
    n.makeOdd();
    b.words[modulusDigits] >>= 1;
    Number out(0, modulusDigits), expected(0, modulusDigits);
    const map_status oracle = map_exp(b.get(), e.get(), n.get(), expected.get());
    e.hide();
    const map_status status = map_mexp_consttime(b.get(), e.get(), 32 * exponentDigits, n.get(), out.get());
    out.reveal();
    e.reveal();
    expectResult(oracle, status, out.get(), expected.get(), what);
}

// a b mod n for secret a and b.
void checkProduct(uint32_t modulusDigits, const char* what)
{
    Number n(modulusDigits, modulusDigits), a(modulusDigits, modulusDigits), b(modulusDigits - 1, modulusDigits);
    n.makeOdd();
    a.words[modulusDigits] >>= 1;
    Number out(0, modulusDigits), expected(0, 2 * modulusDigits), nWork(modulusDigits, modulusDigits);
    nWork.words = n.words;
    const map_status oracle = map_mmul(a.get(), b.get(), expected.get(), nWork.get());
    a.hide();
    b.hide();
    const map_status status = map_mmul_consttime(a.get(), b.get(), n.get(), out.get());
    out.reveal();
    expectResult(oracle, status, out.get(), expected.get(), what);
}

// The IFMA kernel's inputs for one 1024-bit modulus, and the result the variable-time routine gives.
struct Half {
    uint64_t modulus[16], base[16], rSquared[16], exponent[16], out[16] = {}, hardwareOut[16] = {};
    Number expected{0, 32};

    Half()
    {
        Number n(32, 32), b(32, 32), e(32, 32), r(66, 66), scratch(0, 70);
        n.makeOdd();
        b.words[32] >>= 1;
        // R = 2^1040, the kernel's: R^2 mod n.
        map_pow2(r.get(), 2080);
        map_fulldiv(r.get(), n.get(), nullptr, scratch.get());
        montgomery64_from_dig(modulus, 16, n.get());
        montgomery64_from_dig(base, 16, b.get());
        montgomery64_from_dig(rSquared, 16, scratch.get());
        montgomery64_from_dig(exponent, 16, e.get());
        map_exp(b.get(), e.get(), n.get(), expected.get());
    }
    Montgomery52Power power(uint64_t* into) { return {modulus, base, rSquared, exponent, into}; }
    void hide() { VALGRIND_MAKE_MEM_UNDEFINED(exponent, sizeof exponent); }
    void reveal()
    {
        VALGRIND_MAKE_MEM_DEFINED(exponent, sizeof exponent);
        VALGRIND_MAKE_MEM_DEFINED(out, sizeof out);
    }
};

void checkIfmaKernel()
{
    if (!__builtin_cpu_supports("avx2")) {
        std::printf("skipped: the emulated IFMA kernel needs AVX2, which this processor lacks\n");
        return;
    }
    Half first, second;
    first.hide();
    second.hide();
    montgomery52_exp_pair_1024_emulated(first.power(first.out), second.power(second.out), 1024);
    first.reveal();
    second.reveal();
    for (Half* half : {&first, &second}) {
        Number got(0, 32);
        montgomery64_to_dig(got.get(), half->out, 16);
        expectSame(got.get(), half->expected.get(), "IFMA kernel (emulated AVX-512 instructions)");
    }
    if (!montgomery64_paths().ifma) {
        std::printf("skipped: the hardware IFMA kernel (no AVX-512 IFMA on this processor%s)\n",
                    RUNNING_ON_VALGRIND ? ", as valgrind shows it" : "");
        return;
    }
    montgomery52_exp_pair_1024(first.power(first.hardwareOut), second.power(second.hardwareOut), 1024);
    for (Half* half : {&first, &second})
        for (int i = 0; i < 16; ++i)
            if (half->hardwareOut[i] != half->out[i]) {
                std::printf("FAILED: the hardware IFMA kernel and its emulated build differ\n");
                ++failures;
                break;
            }
    std::printf("ran: the hardware IFMA kernel, in agreement with its emulated build\n");
}

} // namespace

int main()
{
    for (bool portable : {false, true}) {
        montgomery64_force_portable(portable);
        checkPower(32, 32, "exponentiation, 1024-bit modulus");
        checkPower(64, 64, "exponentiation, 2048-bit modulus");
        checkPower(33, 5, "exponentiation, 1056-bit modulus and a 160-bit exponent");
        checkProduct(5, "product, 160-bit modulus");
        checkProduct(32, "product, 1024-bit modulus");
    }
    montgomery64_force_portable(false);
    checkIfmaKernel();
    std::printf("%s\n", failures == 0 ? "constant-time check: every result agrees" : "constant-time check FAILED");
    return failures == 0 ? 0 : 1;
}
