// Parsing a certificate shaped like the service's user certificates, ours against OpenSSL's d2i_X509 (which
// also decodes the key and every extension it knows). The final line prints our time as a fraction of
// OpenSSL's.
#include "certificates/OcesCertificate.h"
#include "certificates/X509Certificate.h"

#include <openssl/x509.h>

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

ByteArray sampleCertificate()
{
    std::ifstream file(TORVI_SOURCE_DIR "/fuzz/corpus/certificate/oces-user.der", std::ios::binary);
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

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runWithRatios(argc, argv, "Certificate parsing, ours / OpenSSL's d2i_X509 (time):",
                                       {{"X509Certificate::Parse", "OursX509", "OpenSslX509"},
                                        {"OcesCertificate::Parse", "OursOces", "OpenSslX509"}});
}
