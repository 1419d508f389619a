#include "crypto/generator/SecureRandomNumberGenerator.h"

#include "logging/SimpleLogManager.h"

#include <cstdio>
#include <stdexcept>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("generator/SecureRandomNumberGenerator.cpp");

} // namespace

SecureRandomNumberGenerator::SecureRandomNumberGenerator()
    : devicePath("/dev/urandom")
{
}

SecureRandomNumberGenerator::SecureRandomNumberGenerator(std::string devicePath)
    : devicePath(std::move(devicePath))
{
}

void SecureRandomNumberGenerator::GenerateBytes(ByteArray_Slice& out)
{
    // Read-only and closed on exec: reading random bytes needs no write access to the device.
    FILE* device = std::fopen(devicePath.c_str(), "rbe");
    logger->Trace(__LINE__, "GenerateBytes Not Win32 enter");
    if (device == nullptr)
        throw std::runtime_error("Could not open /dev/random");

    // Unbuffered, so exactly the requested bytes are taken from the device.
    std::setvbuf(device, nullptr, _IONBF, 0);
    const size_t read = std::fread(out.data(), 1, out.size(), device);
    std::fclose(device);
    if (read != out.size())
        throw std::runtime_error("Could not read from /dev/random");
}
