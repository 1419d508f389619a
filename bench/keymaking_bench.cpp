// PBKDF2 with HMAC-SHA-1 (4096 iterations, a 20-byte and a 24-byte key) as the password-based key
// generation runs it, beside OpenSSL's PKCS5_PBKDF2_HMAC with the digest fetched once. After the table the
// ratios ours / OpenSSL are printed.
#include "pkcs11/framework/P11Pbkdf2.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

// Times PBKDF2 with HMAC-SHA-1 at 4096 iterations for 20- and 24-byte keys, ours beside OpenSSL,
// with the same password, salt and count on both sides. Each length is registered as a pair, so
// runWithRatios can print ours / OpenSSL after the table.
const unsigned char kPassword[] = "password";
const unsigned char kSalt[] = "salt";
constexpr int kIterations = 4096;

void ours(benchmark::State& state, size_t length)
{
    std::vector<CK_BYTE> key(length);
    for (auto _ : state) {
        // The lengths 8 and 4 leave out the terminating zero each literal array carries; sizeof
        // would give 9 and 5.
        PBKDF2_HMACSHA1(kPassword, 8, kSalt, 4, kIterations, length, key.data());
        benchmark::DoNotOptimize(key.data());
    }
}

void openSsl(benchmark::State& state, size_t length)
{
    std::vector<unsigned char> key(length);
    // The digest is fetched once, outside the loop, so each iteration times only the derivation.
    EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(kPassword), 8, kSalt, 4, kIterations, sha1,
                          static_cast<int>(length), key.data());
        benchmark::DoNotOptimize(key.data());
    }
    EVP_MD_free(sha1);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<benchsupport::RatioPair> pairs;
    // With 20-byte SHA-1 blocks, 24 bytes need two blocks of 4096 iterations each against one for
    // 20, so the second key costs about twice as much.
    for (size_t length : {20, 24}) {
        const std::string suffix = "/" + std::to_string(length);
        benchmark::RegisterBenchmark(("PBKDF2-SHA1/ours" + suffix).c_str(),
                                     [=](benchmark::State& s) { ours(s, length); });
        benchmark::RegisterBenchmark(("PBKDF2-SHA1/openssl" + suffix).c_str(),
                                     [=](benchmark::State& s) { openSsl(s, length); });
        pairs.push_back({"PBKDF2-SHA1 4096 iterations, " + std::to_string(length) + "-byte key",
                         "PBKDF2-SHA1/ours" + suffix, "PBKDF2-SHA1/openssl" + suffix});
    }
    return benchsupport::runWithRatios(argc, argv, "Ours / OpenSSL (time per derived key):", pairs);
}
