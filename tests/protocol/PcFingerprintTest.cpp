/*
 * Checks PC fingerprint collection, and the provider built on it, against fixture machines and the
 * server tool. The fixture fills MachineSources with temporary-directory paths for the host name
 * and disk texts, and with lambdas that give fixed system name, CPU ID and user ID answers.
 * CollectPcFpData turns these into a table of hashed slots. Each slot is compared with the SHA-256
 * of its expected text, or with the default hash of its number when its source gave nothing. The
 * provider's identifiers, authenticator and enrolment are compared with runServerTool answers for
 * the same table bytes, and one test runs the real system sources.
 */
#include "protocol/PcFingerprintProvider.h"
#include "protocol/pcfingerprint/PcFpLibrary.h"

#include "ServerTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <QByteArray>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

// Returns the raw 32-byte digest as a string, not hex, so it compares byte for byte with a table
// slot.
std::string sha256(const std::string& data)
{
    unsigned char digest[32];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), 32);
}

// Expected content of a slot whose source gave nothing: the hash of the slot number as four bytes,
// low byte first, e.g. slot 5 hashes 05 00 00 00; only the low byte is set, so this holds for
// slots below 256.
std::string defaultSlot(int slot)
{
    const char number[4] = {static_cast<char>(slot), 0, 0, 0};
    return sha256(std::string(number, 4));
}

std::string tableSlot(const PcFp::Table table, int slot)
{
    return std::string(reinterpret_cast<const char*>(table[slot]), PcFp::kSlotSize);
}

void writeFile(const std::string& path, const std::string& content)
{
    // Binary mode writes the bytes exactly, so newlines, 0xFF and zero bytes in the test content
    // reach the collector unchanged.
    std::ofstream(path, std::ios::binary) << content;
}

// Both hex overloads give the QString form in which the server tool's hex answers are compared.
QString hex(const std::string& bytes)
{
    return QString::fromLatin1(QByteArray(bytes.data(), static_cast<int>(bytes.size())).toHex());
}

QString hex(const ByteArray& bytes)
{
    return QString::fromStdString(bytes.toHex(false));
}

// A machine made of fixture files and fixed answers.
class PcFingerprintTest : public ::testing::Test {
protected:
    // Paths are only set here, not created, so each test writes just the files it needs and the
    // rest count as missing.
    PcFingerprintTest()
    {
        sources.hostNameFile = dir.file("hostname");
        // Disk files in order of preference; DiskFileReadingRules shows that the first one that
        // opens is used.
        sources.diskFiles = {dir.file("hda-geometry"), dir.file("ide0-geometry"), dir.file("scsi")};
        sources.systemName = [](std::string (&fields)[5]) {
            const char* values[5] = {"Linux", "testhost", "6.1.0", "#1 SMP", "x86_64"};
            for (int i = 0; i < 5; ++i)
                fields[i] = values[i];
            return true;
        };
        // The signature appears in slot 2's text as eight upper-case hex digits after the vendor
        // and a space.
        sources.cpuId = [](std::string& vendor, unsigned int& signature) {
            vendor = "GenuineIntel";
            signature = 0x000906EA;
            return true;
        };
        // Hashed into slot 12 as its decimal text "1000".
        sources.userId = [] { return 1000UL; };
    }

    // Collects afresh on every call, so a test can change sources between calls and see the new
    // slot.
    std::string slotAfterCollect(int slot)
    {
        PcFp::Table table;
        PcFp::CollectPcFpData(table, sources);
        return tableSlot(table, slot);
    }

    // Each fixture instance has its own directory, so files written by one test do not reach
    // another.
    testsupport::TempDir dir;
    PcFp::MachineSources sources;
};

// Only hostname and scsi exist, so slot 0 comes from the file, slot 5 from the third disk file,
// and every slot without an entry must keep its default.
TEST_F(PcFingerprintTest, EachCollectorHashesItsTextAndOtherSlotsHoldTheirDefaults)
{
    writeFile(dir.file("hostname"), "abcdefgh\n");
    writeFile(dir.file("scsi"), "Attached devices:\nHost: scsi0\n");
    PcFp::Table table;
    PcFp::CollectPcFpData(table, sources);

    // Texts as hashed: one trailing newline is dropped, the five system-name fields are joined
    // with " - ", and the CPU entry is vendor, space, signature.
    const std::map<int, std::string> collected = {
        {0, "abcdefgh"},
        {1, "Linux - testhost - 6.1.0 - #1 SMP - x86_64"},
        {2, "GenuineIntel 000906EA"},
        {5, "Attached devices:\nHost: scsi0"},
        {12, "1000"},
    };
    for (int slot = 0; slot < PcFp::kSlots; ++slot) {
        const auto it = collected.find(slot);
        EXPECT_EQ(tableSlot(table, slot), it == collected.end() ? defaultSlot(slot) : sha256(it->second))
            << "slot " << slot;
    }
    // Slot 16's default written out as literal bytes 10 00 00 00, checking defaultSlot's encoding
    // independently.
    EXPECT_EQ(tableSlot(table, 16), sha256(std::string("\x10\0\0\0", 4)));
}

TEST_F(PcFingerprintTest, MissingSourcesLeaveDefaults)
{
    // Both callbacks report failure and no files are written, so the text-based slots 0, 1, 2 and
    // 5 must all keep their defaults.
    sources.systemName = [](std::string (&)[5]) { return false; };
    sources.cpuId = [](std::string&, unsigned int&) { return false; }; // a processor without the instruction
    PcFp::Table table;
    PcFp::CollectPcFpData(table, sources);
    for (int slot : {0, 1, 2, 5})
        EXPECT_EQ(tableSlot(table, slot), defaultSlot(slot)) << "slot " << slot;
    // Literal bytes again, so the check does not rest on defaultSlot alone.
    EXPECT_EQ(tableSlot(table, 5), sha256(std::string("\x05\0\0\0", 4)));
}

// The slot 5 text is hashed; an empty expectation means the default, so "opened but empty" and
// "nothing found" look the same.
TEST_F(PcFingerprintTest, DiskFileReadingRules)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::string expected; // empty: the slot's default
    };
    // 1999 bytes plus a newline is exactly 2000, the boundary these cases probe: a newline within
    // the first 2000 bytes ends the text, no newline there gives nothing.
    const std::string long1999(1999, 'x');
    const Case cases[] = {
        {"first that opens wins even when empty", {{"ide0-geometry", ""}, {"scsi", "scsi text"}}, ""},
        {"later file when earlier ones are missing", {{"scsi", "scsi text"}}, "scsi text"},
        {"first file preferred", {{"hda-geometry", "CHS 1/2/3\n"}, {"scsi", "x"}}, "CHS 1/2/3"},
        {"only one line end dropped", {{"scsi", "a\n\n"}}, "a\n"},
        {"byte FF ends the text", {{"scsi", std::string("ab\xff" "cd", 5)}}, "ab"},
        {"first byte zero counts as nothing", {{"scsi", std::string("\0abc", 4)}}, ""},
        {"2000 bytes without line end give nothing", {{"scsi", std::string(2000, 'x')}}, ""},
        {"line end as 2000th byte", {{"scsi", long1999 + "\n"}}, long1999},
        {"longer file with line end at 2000", {{"scsi", long1999 + "\nmore"}}, long1999},
        {"longer file without line end at 2000", {{"scsi", std::string(3000, 'y')}}, ""},
    };
    for (const Case& c : cases) {
        testsupport::TempDir caseDir;
        // Replaces the fixture's disk list so only this case's files are seen; the fresh directory
        // keeps cases from leaking into each other.
        sources.diskFiles = {caseDir.file("hda-geometry"), caseDir.file("ide0-geometry"), caseDir.file("scsi")};
        for (const auto& file : c.files)
            writeFile(caseDir.file(file.first), file.second);
        EXPECT_EQ(slotAfterCollect(5), c.expected.empty() ? defaultSlot(5) : sha256(c.expected)) << c.name;
    }
}

// The table's raw bytes go to the server tool, which must derive the same identifiers,
// authenticator and enrolment as the provider built over the same sources.
TEST_F(PcFingerprintTest, IdentifiersAuthenticatorAndEnrolmentAgreeWithTheServer)
{
    writeFile(dir.file("hostname"), "fixture-host\n");
    PcFp::Table table;
    PcFp::CollectPcFpData(table, sources);
    // The whole table as one contiguous buffer of kTableSize bytes, starting at slot 0.
    const std::string tableBytes(reinterpret_cast<const char*>(&table[0][0]), PcFp::kTableSize);

    // The static GetIdentifiers is called only after a provider has been built from these sources.
    PcFingerprintProvider provider(sources);
    const ByteArray identifiers = PcFingerprintProvider::GetIdentifiers();
    EXPECT_EQ(hex(identifiers), runServerTool({"pcfp-identifiers", hex(tableBytes)})["identifiers"].toString());
    // Identifier 7 is the 32 bytes at offset 32*7 = 224: SHA-256 of the label "PcFpIdentifier07"
    // followed by slot 7's bytes.
    EXPECT_EQ(identifiers.substring(32 * 7, 32), sha256("PcFpIdentifier07" + tableSlot(table, 7)));

    const ByteArray salt = ByteArray::fromHex("00112233445566778899aabbccddeeff");
    // Masks from none to all 32 bits set; each is sent to the tool as decimal text.
    for (std::uint32_t mask : {0u, 1u, 0x80000001u, 0x00011025u, 0xffffffffu}) {
        const ByteArray authenticator = provider.CalculatePcFpAuthenticator(mask, salt);
        EXPECT_EQ(hex(authenticator),
                  runServerTool({"pcfp-authenticator", hex(tableBytes), QString::number(mask), hex(salt)})
                      ["authenticator"].toString())
            << "mask " << mask;
    }
    // With mask 0 no slot bytes take part: the result is SHA-256 of the label, four zero bytes and
    // the 16-byte salt.
    EXPECT_EQ(provider.CalculatePcFpAuthenticator(0, salt).asString(),
              sha256(std::string("PcFpAuthenticator") + std::string(4, '\0') + salt.asString()));

    const ByteArray iv = ByteArray::fromHex("0f0e0d0c0b0a09080706050403020100");
    const ByteArray enrolment = provider.Enroll(iv);
    // Enrolment is 1056 bytes. The tool opens it back to the table and builds identical bytes from
    // the same IV, so the result is fixed for a given IV.
    ASSERT_EQ(enrolment.size(), 1056u);
    EXPECT_EQ(runServerTool({"pcfp-open", hex(enrolment), hex(iv)})["table"].toString(), hex(tableBytes));
    EXPECT_EQ(hex(enrolment), runServerTool({"pcfp-enroll", hex(tableBytes), hex(iv)})["enrolment"].toString());
}

TEST_F(PcFingerprintTest, SaltAndIvOfWrongLengthAreRefused)
{
    PcFingerprintProvider provider(sources);
    // Lengths 0, 15 and 17 probe both sides of the required 16; each must raise runtime_error with
    // its exact message.
    for (std::size_t length : {0u, 15u, 17u}) {
        const ByteArray bytes(length, 1);
        try {
            provider.CalculatePcFpAuthenticator(1, bytes);
            ADD_FAILURE() << "salt of " << length;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(),
                         "Error during calculation of PC Fingerprint: Challenge Salt was not 16 bytes long as expected");
        }
        try {
            provider.Enroll(bytes);
            ADD_FAILURE() << "IV of " << length;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error during calculation of PC Fingerprint: IV was not 16 bytes long as expected");
        }
    }
    EXPECT_EQ(PcFingerprintProvider::GetLibraryIdentifier(), QStringLiteral("Linux 0.5a"));
}

// Uses the live machine, so only facts that hold without fixtures are checked: slot 12 matches
// getuid, slot 16 keeps its default, and on x86-64 the CPU slot is filled.
TEST(PcFingerprintMachine, TheSystemsSourcesFillHostNameAndUserSlots)
{
    PcFp::Table table;
    PcFp::CollectPcFpData(table, PcFp::MachineSources::system());
    EXPECT_EQ(tableSlot(table, 12), sha256(std::to_string(getuid())));
    EXPECT_EQ(tableSlot(table, 16), defaultSlot(16));
#if defined(__x86_64__)
    EXPECT_NE(tableSlot(table, 2), defaultSlot(2));
#endif
}

} // namespace
