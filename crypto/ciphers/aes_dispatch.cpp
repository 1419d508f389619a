#include "crypto/ciphers/aes_dispatch.h"

#include "crypto/ciphers/aes_hardware.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool portableRequested()
{
    const char* value = std::getenv("TORVI_CRYPTO_PORTABLE");
    return value && std::strcmp(value, "1") == 0;
}

std::atomic<bool>& hardwareChoice()
{
    static std::atomic<bool> choice{aes_hardware_supported() && !portableRequested()};
    return choice;
}

} // namespace

bool aes_hardware_enabled()
{
    return hardwareChoice().load(std::memory_order_relaxed);
}

void aes_force_portable(bool portable)
{
    hardwareChoice().store(!portable && aes_hardware_supported(), std::memory_order_relaxed);
}
