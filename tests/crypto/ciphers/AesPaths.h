/*
 * Provides a fixture that, for each parameter value, forces the AES dispatcher onto either the
 * portable code or the processor instructions. It also defines a macro that instantiates a suite
 * on both values with readable names. SetUp sets the path and checks that it took effect. TearDown
 * clears the force so that later tests meet the unforced dispatcher.
 */
#pragma once
// Runs a parameterised test once on the portable AES and once on the processor's AES instructions.
#include "crypto/ciphers/aes_dispatch.h"
#include "crypto/ciphers/aes_hardware.h"

#include <gtest/gtest.h>

#include <string>

namespace ciphertest {

enum class AesPath { Portable, Hardware };

class OnBothAesPaths : public testing::TestWithParam<AesPath> {
protected:
    void SetUp() override
    {
        // The hardware case is skipped, not failed, on processors without the instructions.
        if (GetParam() == AesPath::Hardware && !aes_hardware_supported())
            GTEST_SKIP() << "no AES instructions on this processor";
        aes_force_portable(GetParam() == AesPath::Portable);
        // An ASSERT in SetUp stops the test body when forcing did not select the expected path.
        ASSERT_EQ(aes_hardware_enabled(), GetParam() == AesPath::Hardware);
    }
    // Runs even after a failed or skipped test, so the force never leaks into other suites.
    void TearDown() override { aes_force_portable(false); }
};

inline std::string aesPathName(const testing::TestParamInfo<AesPath>& info)
{
    return info.param == AesPath::Portable ? "Portable" : "Hardware";
}

#define INSTANTIATE_ON_BOTH_AES_PATHS(suite) \
    INSTANTIATE_TEST_SUITE_P(Aes, suite, testing::Values(ciphertest::AesPath::Portable, ciphertest::AesPath::Hardware), \
                             ciphertest::aesPathName)

} // namespace ciphertest
