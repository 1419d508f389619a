#pragma once

#include <functional>
#include <string>
#include <vector>

namespace PcFp {

// Where the collectors read the machine's properties. The system's sources are the defaults; tests give
// fixture files and fixed answers instead.
struct MachineSources {
    std::string hostNameFile;
    // The first of these that opens is read, even when it is empty.
    std::vector<std::string> diskFiles;
    // The uname record's system name, node name, release, version and machine; false when uname fails.
    std::function<bool(std::string (&fields)[5])> systemName;
    // The 12-character vendor text of leaf 0 (EBX, EDX, ECX) and the signature (EAX of leaf 1); false where
    // the processor has no such instruction.
    std::function<bool(std::string& vendor, unsigned int& signature)> cpuId;
    std::function<unsigned long()> userId;

    static MachineSources system();
};

} // namespace PcFp
