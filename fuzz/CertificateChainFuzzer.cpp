// libFuzzer entry: the chain sorter over the certificates of one download. The input is a list of
// certificates, each a two-byte big-endian length and that many bytes (the seeds are chains in that form).
#include "FuzzSupport.h"

#include "protocol/CertificateSorter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using fuzzsupport::require;
using fuzzsupport::tolerate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<ByteArray> certificates;
    for (std::size_t at = 0; at + 2 <= size && certificates.size() < 5;) {
        const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const std::size_t taken = length < size - at ? length : size - at;
        certificates.emplace_back(data + at, data + at + taken);
        at += taken;
    }

    tolerate([&] {
        const std::vector<ByteArray> sorted = CertificateSorter::sort(certificates);
        require(sorted.size() == 3, "a sorted chain has three certificates");
        for (const ByteArray& certificate : sorted) {
            bool given = false;
            for (const ByteArray& original : certificates)
                given = given || certificate == original;
            require(given, "the sorter returns the caller's certificates");
        }
    });
    QList<X509Certificate> parsed;
    for (const ByteArray& certificate : certificates)
        tolerate([&] { parsed.append(X509Certificate::Parse(certificate)); });
    tolerate([&] { CertificateSorter::sort(parsed); });
    return 0;
}
