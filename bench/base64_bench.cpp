// Base64 encoding and decoding of 3 KiB, ours against OpenSSL's block codec, and byte-wise appends to a
// ByteArray against std::vector. Each pair reports bytes per second; the final lines print our time as a
// fraction of the reference's.
#include "cpp_modules/Base64.h"

#include <openssl/evp.h>

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// 3072 is a multiple of 3, so the encoding has no padding and is exactly 3072 / 3 * 4 = 4096
// characters.
constexpr std::size_t kLength = 3 * 1024;

std::vector<unsigned char> sampleData()
{
    // i * 131 + 7 truncated to a byte varies the byte values across the buffer; the same bytes
    // feed both encoders.
    std::vector<unsigned char> data(kLength);
    for (std::size_t i = 0; i < kLength; ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);
    return data;
}

std::string sampleText()
{
    const std::vector<unsigned char> data = sampleData();
    return base64::encode(data.data(), data.size(), false);
}

void OursEncode(benchmark::State& state)
{
    const std::vector<unsigned char> data = sampleData();
    for (auto _ : state)
        benchmark::DoNotOptimize(base64::encode(data.data(), data.size(), false));
    // Every benchmark here reports the 3072 raw bytes per iteration, so the encode and decode
    // rates are measured against the same data size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLength));
}

void OpenSslEncode(benchmark::State& state)
{
    const std::vector<unsigned char> data = sampleData();
    // 4096 characters, plus one for the terminating NUL that EVP_EncodeBlock writes.
    std::vector<unsigned char> out(kLength / 3 * 4 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), data.data(), static_cast<int>(data.size())));
        // ClobberMemory makes the writes into out observable, so the encode call is not discarded.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLength));
}

void OursDecode(benchmark::State& state)
{
    const std::string text = sampleText();
    for (auto _ : state)
        benchmark::DoNotOptimize(base64::decode(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLength));
}

void OpenSslDecode(benchmark::State& state)
{
    const std::string text = sampleText();
    // 4096 bytes, more than the 3072 decoded bytes EVP_DecodeBlock writes.
    std::vector<unsigned char> out(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                                 static_cast<int>(text.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLength));
}

void OursPushBack(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh buffer is made each iteration, so the timing includes every reallocation as it
        // grows from empty.
        ByteArray buffer;
        for (std::size_t i = 0; i < kLength; ++i)
            buffer.push_back(static_cast<unsigned char>(i));
        benchmark::DoNotOptimize(buffer.buf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLength));
}

void VectorPushBack(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<unsigned char> buffer;
        for (std::size_t i = 0; i < kLength; ++i)
            buffer.push_back(static_cast<unsigned char>(i));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLength));
}

BENCHMARK(OursEncode);
BENCHMARK(OpenSslEncode);
BENCHMARK(OursDecode);
BENCHMARK(OpenSslDecode);
BENCHMARK(OursPushBack);
BENCHMARK(VectorPushBack);

} // namespace

int main(int argc, char** argv)
{
    // Each triple is a label, our benchmark's name and the reference benchmark's name, matched
    // against the names registered above.
    return benchsupport::runWithRatios(argc, argv, "Base64 of 3 KiB and byte-wise appends, ours / reference (time):",
                                       {{"encode (OpenSSL)", "OursEncode", "OpenSslEncode"},
                                        {"decode (OpenSSL)", "OursDecode", "OpenSslDecode"},
                                        {"push_back (std::vector)", "OursPushBack", "VectorPushBack"}});
}
