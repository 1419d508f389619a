// Parsing a certificate shaped like the service's user certificates, ours against OpenSSL's d2i_X509 (which
// also decodes the key and every extension it knows). The final line prints our time as a fraction of
// OpenSSL's.
#include "certificates/OcesCertificate.h"
#include "certificates/X509Certificate.h"

#include <openssl/x509.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

ByteArray sampleCertificate()
{
    std::ifstream file(TORVI_SOURCE_DIR "/fuzz/corpus/oces-user.der", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ByteArray(bytes);
}

void OursX509(benchmark::State& state)
{
    const ByteArray der = sampleCertificate();
    for (auto _ : state)
        benchmark::DoNotOptimize(X509Certificate::Parse(der));
}

void OursOces(benchmark::State& state)
{
    const ByteArray der = sampleCertificate();
    for (auto _ : state)
        benchmark::DoNotOptimize(OcesCertificate::Parse(der));
}

void OpenSslX509(benchmark::State& state)
{
    const ByteArray der = sampleCertificate();
    for (auto _ : state) {
        const unsigned char* p = der.data();
        X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        benchmark::DoNotOptimize(X509_get0_pubkey(certificate));
        X509_free(certificate);
    }
}

BENCHMARK(OursX509);
BENCHMARK(OursOces);
BENCHMARK(OpenSslX509);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double reference = times["OpenSslX509"];
        if (reference > 0) {
            std::printf("X509Certificate::Parse takes %.2f of OpenSSL's d2i_X509 time\n", times["OursX509"] / reference);
            std::printf("OcesCertificate::Parse takes %.2f of OpenSSL's d2i_X509 time\n", times["OursOces"] / reference);
        }
    }

private:
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
