#pragma once
// Random bytes from the operating system's random device. Stateless: every call opens, reads and closes the
// device, so one object may serve concurrent callers.

#include "crypto/generator/RandomNumberGenerator.h"

#include <string>

class SecureRandomNumberGenerator : public RandomNumberGenerator {
public:
    SecureRandomNumberGenerator();
    // Reads another device; lets tests stand in an unreadable or short one.
    explicit SecureRandomNumberGenerator(std::string devicePath);

    using RandomNumberGenerator::GenerateBytes;
    // Throws std::runtime_error "Could not open /dev/random" when the device cannot be opened, and
    // "Could not read from /dev/random" when it gives fewer bytes than asked (out may then hold some).
    void GenerateBytes(ByteArray_Slice& out) override;

private:
    std::string devicePath;
};
