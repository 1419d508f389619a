/*
 * Records each call that reaches the wrapped exponentiation and inverse routines and then forwards
 * it unchanged to the real routine. The log is shared state behind one mutex. start() clears the
 * log and turns recording on, and stop() turns it off and moves the log out, so a call made after
 * stop() is only forwarded. Operands pass through digitsOf, which strips zero top digits so that
 * equal numbers always compare equal, whatever length the library number declares.
 */
#include "ExponentProbe.h"

#include <mutex>

#include "crypto/primes/mapprime.h"

namespace probe {
namespace {

std::mutex lock;
bool recording = false;
std::vector<Call> calls;

// The copy is made while the lock is held, so a concurrent stop() cannot move the vector in the
// middle of a push_back. A null exponent is stored as an empty vector.
void record(Routine routine, const dig* operand, const dig* exponent)
{
    std::lock_guard<std::mutex> guard(lock);
    if (recording)
        calls.push_back({routine, digitsOf(operand), exponent != nullptr ? digitsOf(exponent) : std::vector<uint32_t>{}});
}

} // namespace

void start()
{
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
    recording = true;
}

std::vector<Call> stop()
{
    std::lock_guard<std::mutex> guard(lock);
    recording = false;
    // The moved-from vector is left valid but unspecified, and start() clears it before the next
    // run.
    return std::move(calls);
}

std::vector<uint32_t> digitsOf(const dig* x)
{
    // x[0] holds the digit count and the digits follow from x[1], least significant first. For
    // example, {3, 7, 0, 0} yields {7}.
    std::vector<uint32_t> digits(x + 1, x + 1 + x[0]);
    while (!digits.empty() && digits.back() == 0)
        digits.pop_back();
    return digits;
}

std::vector<uint32_t> digitsOf(const std::vector<unsigned char>& bigEndian)
{
    std::vector<uint32_t> digits((bigEndian.size() + 3) / 4, 0);
    // Byte i, counted from the end, is placed in digit i/4 at bit 8*(i%4). For example, bytes
    // {01,02,03,04,05} become (5+3)/4 = 2 digits, {0x02030405, 0x01}.
    for (std::size_t i = 0; i < bigEndian.size(); ++i)
        digits[i / 4] |= uint32_t{bigEndian[bigEndian.size() - 1 - i]} << (8 * (i % 4));
    while (!digits.empty() && digits.back() == 0)
        digits.pop_back();
    return digits;
}

} // namespace probe

using probe::Routine;

extern "C" {

map_status __real_map_exp(const dig* b, const dig* e, const dig* n, dig* out);
map_status __real_map_mexp(const dig* b, const dig* e, const dig* n, dig* out, int k);
map_status __real_map_inv(const dig* a, const dig* n, dig* out);
map_status __real_map_mexp_consttime(const dig* b, const dig* e, uint32_t bits, const dig* n, dig* out);
map_status __real_map_exp_chinese_consttime(const dig* c, const private_modulus* record, dig* out);

// Each wrapper records before it forwards, so the call is logged even if the real routine then
// fails.
map_status __wrap_map_exp(const dig* b, const dig* e, const dig* n, dig* out)
{
    probe::record(Routine::variableTimePower, b, e);
    return __real_map_exp(b, e, n, out);
}

map_status __wrap_map_mexp(const dig* b, const dig* e, const dig* n, dig* out, int k)
{
    probe::record(Routine::variableTimePower, b, e);
    return __real_map_mexp(b, e, n, out, k);
}

map_status __wrap_map_inv(const dig* a, const dig* n, dig* out)
{
    probe::record(Routine::inverse, a, nullptr);
    return __real_map_inv(a, n, out);
}

map_status __wrap_map_mexp_consttime(const dig* b, const dig* e, uint32_t bits, const dig* n, dig* out)
{
    probe::record(Routine::fixedWindowPower, b, e);
    return __real_map_mexp_consttime(b, e, bits, n, out);
}

map_status __wrap_map_exp_chinese_consttime(const dig* c, const private_modulus* record, dig* out)
{
    // Only the base c is recorded. The exponent stays empty because the call passes none.
    probe::record(Routine::chinesePower, c, nullptr);
    return __real_map_exp_chinese_consttime(c, record, out);
}

} // extern "C"
