// The RSA program's arguments and the strict reading of its answer.
#include <gtest/gtest.h>

#include "pkcs11/token/Torvi_RsaProgram.h"

namespace {

TEST(RsaProgramAnswer, OnlyZeroZeroAndExactlyTheModulusLengthInDigits)
{
    struct Case {
        const char* output;
        bool accepted;
    };
    const Case cases[] = {
        {"000102", true},         {"00a1B2", true},         // letter case is ignored
        {"0001", false},          {"00010203", false},      // one byte short, one byte long
        {"00010", false},         {"000102\n", false},      // odd digits, a line end
        {"FF0102", false},        {"FFError: 00ABCD", false},
        {"", false},              {"01 0102", false},
        {"0001G2", false},        {" 000102", false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> result;
        EXPECT_EQ(TorviRsaProgram_parseAnswer(c.output, 2, &result), c.accepted) << c.output;
        if (c.accepted) {
            EXPECT_EQ(result.size(), 2u);
        }
    }
    std::vector<uint8_t> result;
    ASSERT_TRUE(TorviRsaProgram_parseAnswer("00a1B2", 2, &result));
    EXPECT_EQ(result, (std::vector<uint8_t>{0xA1, 0xB2}));
}

TEST(RsaProgramArguments, UserNameAsUtf16BigEndian)
{
    EXPECT_EQ(TorviRsaProgram_userArgument(L"abc"), "006100620063");
    EXPECT_EQ(TorviRsaProgram_userArgument(L""), "");
    EXPECT_EQ(TorviRsaProgram_userArgument(nullptr), "");
    EXPECT_EQ(TorviRsaProgram_userArgument(L"\u00e6\u00f8\u00e5"), "00E600F800E5");
    EXPECT_EQ(TorviRsaProgram_userArgument(L"\U0001F600"), "D83DDE00"); // a surrogate pair
    const uint8_t bytes[] = {0x00, 0x0f, 0xab};
    EXPECT_EQ(TorviRsaProgram_hexArgument(bytes, 3), "000FAB");
}

TEST(RsaProgramRun, ArgumentsReachTheProgramUnchanged)
{
    // /bin/echo prints its arguments: blanks, quotes and substitutions stay text.
    const TorviRsaProgramRun run = TorviRsaProgram_run("/bin/echo", {"", "a b", "$(id)", "'\""});
    EXPECT_EQ(run.outcome, TorviRsaProgramRun::Exited);
    EXPECT_EQ(run.output, " a b $(id) '\"\n");
    EXPECT_EQ(TorviRsaProgram_run("/nonexistent/KelvoPerformRsa", {}).outcome, TorviRsaProgramRun::NotStarted);
    EXPECT_EQ(TorviRsaProgram_run("/bin/sh", {"-c", "kill -TERM $$"}).outcome, TorviRsaProgramRun::Signalled);
}

TEST(RsaProgramRun, OutputBeyond64KiBIsReadToItsEndAndMarked)
{
    for (const int size : {65536, 65537, 300000}) { // 64 KiB is the most that can be an answer
        SCOPED_TRACE(size);
        const TorviRsaProgramRun run =
            TorviRsaProgram_run("/bin/sh", {"-c", "head -c " + std::to_string(size) + " /dev/zero; exit 3"});
        EXPECT_EQ(run.outcome, TorviRsaProgramRun::Exited); // the program was waited for, not left writing
        EXPECT_EQ(run.overlong, size > 65536);
        EXPECT_LE(run.output.size(), 65536u);
    }
}

} // namespace
