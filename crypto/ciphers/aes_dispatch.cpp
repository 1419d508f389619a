/*
 * One process-wide flag, set on first use, picks the AES-instruction path over the portable one.
 */
#include "crypto/ciphers/aes_dispatch.h"

#include "crypto/ciphers/aes_hardware.h"
#include "crypto/portable_request.h"

#include <atomic>

namespace {

std::atomic<bool>& hardwareChoice()
{
    static std::atomic<bool> choice{aes_hardware_supported() && !crypto_portable_requested()};
    return choice;
}

} // namespace

bool aes_hardware_enabled()
{
    return hardwareChoice().load(std::memory_order_relaxed);
}

void aes_force_portable(bool portable)
{
    // Hardware stays off where the processor lacks the instructions, whatever the caller asks.
    hardwareChoice().store(!portable && aes_hardware_supported(), std::memory_order_relaxed);
}
