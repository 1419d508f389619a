/*
 * Tests FileConfiguration, which reads the program's settings from an INI file under
 * XDG_CONFIG_HOME and falls back to built-in defaults for keys that are missing. Byte values are
 * decoded from hex or Base64 only when their accessor is called, so bad values surface as
 * exceptions there and not at construction. Each fixture test starts and ends with no INI file,
 * writes the file it needs through writeIni, then constructs a fresh FileConfiguration so that its
 * constructor reads that file. Further tests cover path expansion and the write path for a
 * setting. They also cover what happens when something other than a regular file sits at the INI
 * path, agreement with QSettings' own INI parsing, and the text summary and the SystemInfo block
 * that embeds it.
 */
#include "support/FifoInPlace.h"
#include "support/TempDir.h"
#include "FakeConfiguration.h"
#include "TestCertificate.h"
#include "config/SystemInfo.h"
#include "config/fileconfiguration.h"
#include "cpp_modules/Base64.h"
#include "logging/SimpleLogManager.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSettings>
#include <QSslKey>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// Reads the variable on every call, so each path built from it follows the environment the test
// process runs with.
QString configHome()
{
    return QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME"));
}

// The INI file that FileConfiguration reads and writes; tests compute the same path to create,
// inspect and delete it.
QString iniPath()
{
    return configHome() + QStringLiteral("/Borvelantric/Kelvo.ini");
}

// Renders a ByteArray as hex text, so expectations can be written as short strings such as "0a0b".
std::string hex(const ByteArray& bytes)
{
    return bytes.toHex(false);
}

// Copies a ByteArray into a QByteArray by way of its hex text, so Qt's key and certificate parsers
// can read it.
QByteArray bytesOf(const ByteArray& bytes)
{
    return QByteArray::fromHex(QByteArray::fromStdString(bytes.toHex(false)));
}

// Each test writes its own INI file (the test process's XDG_CONFIG_HOME is a fresh directory).
class ConfigurationTest : public ::testing::Test {
protected:
    // Removing the file before and after each test keeps one test's values from leaking into the
    // next; TearDown also removes a symbolic link left at this path.
    void SetUp() override { QFile::remove(iniPath()); }
    void TearDown() override { QFile::remove(iniPath()); }

    // Opening WriteOnly truncates an existing file, so a second call replaces the whole content. A
    // failed ASSERT here returns only from this helper, which is why some callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The directory is created first because the INI path's parent may not exist yet, and the body
    // goes under a [General] header because keys in any other section are not read as settings.
    static void writeIni(const QByteArray& body)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(iniPath()).path()));
        writeFile(iniPath(), "[General]\n" + body);
    }
};

TEST_F(ConfigurationTest, DefaultsWithoutIniFile)
{
    // Constructed with no INI file present, so every value below is a built-in default.
    const FileConfiguration config;
    EXPECT_EQ(config.serverUrl(), QStringLiteral("https://signing.kelvo.example/"));
    EXPECT_EQ(config.certificateDir(), QStringLiteral("~/.kelvo/user_certificates"));
    EXPECT_EQ(config.caCertificateDir(), QStringLiteral("~/.kelvo/intermediate_certificates"));
    EXPECT_EQ(config.rootCertificateDir(), QStringLiteral("~/.kelvo/root_certificates"));
    EXPECT_FALSE(config.useCustomProxySettings());
    EXPECT_EQ(config.proxyHostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(config.proxyPort(), 808);
    EXPECT_EQ(config.fakeGuiConfiguration(), QString());
    // The default log file sits beside the INI file, in the same directory under XDG_CONFIG_HOME.
    EXPECT_EQ(config.logFile(), configHome() + QStringLiteral("/Borvelantric/Kelvo.log"));
    EXPECT_FALSE(config.loggingEnabled());
    EXPECT_EQ(config.logLevel(), QStringLiteral("INFO"));
    EXPECT_EQ(config.hardcodedSoftwareFingerprint().size(), 0u);
    EXPECT_EQ(config.hardcodedUserAgent(), QString());
    EXPECT_TRUE(config.sslRootCerts().isEmpty());

    // The built-in public values have their forms; their bytes are not pinned.
    for (const ByteArray& key : {config.serverOuterPublicKey(), config.serverInnerPublicKey()}) {
        // 294 bytes is the usual DER size of a 2048-bit RSA public key; parsing with Qt confirms
        // that the bytes form a real key and are not just the right length.
        const QSslKey parsed(bytesOf(key), QSsl::Rsa, QSsl::Der, QSsl::PublicKey);
        EXPECT_EQ(key.size(), 294u);
        EXPECT_EQ(parsed.length(), 2048);
    }
    // Only the shape is checked: 129 bytes, a first byte of 0x01 and an odd last byte.
    const ByteArray modulus = config.srpModulus();
    ASSERT_EQ(modulus.size(), 129u);
    EXPECT_EQ(modulus[0], 0x01);
    EXPECT_EQ(modulus[128] & 1, 1);
    EXPECT_EQ(config.hParams().size(), 32u);
    EXPECT_EQ(config.sigParams().size(), 128u);
    // A null certificate would mean Qt could not parse the built-in bytes as DER.
    EXPECT_FALSE(QSslCertificate(bytesOf(config.paramCert()), QSsl::Der).isNull());
    // Reading every setting must not create the INI file.
    EXPECT_FALSE(QFile::exists(iniPath()));
}

TEST_F(ConfigurationTest, EveryKeyReadFromIni)
{
    writeIni("ServerUrl=https://server.test/x/\n"
             "CertificateDir=/c/user\n"
             "CaCertificateDir=~/ca\n"
             "RootCertificateDir=root\n"
             "UseCustomProxySettings=yes\n"
             "ProxyHostName=proxy.test\n"
             "ProxyPort=3128\n"
             "FakeGuiConfiguration=autoOk\n"
             "LogFileName=/tmp/k.log\n"
             "LogLevel=trace\n"
             "ServerOuterPublicKey=0a0B\n"
             "ServerInnerPublicKey=ff\n"
             "SrpModulus=01 02 03\n"
             "hParams=AQID\n"
             "sigParams=BAU=\n"
             "paramCert=Bg==\n"
             "HardcodedSoftwareFingerprint=AAECAw==\n"
             "HardcodedUserAgent=agent/1.0\n");
    // Hex values are accepted in either letter case and with spaces between bytes, as "0a0B" and
    // "01 02 03" show; hParams, sigParams, paramCert and the fingerprint are read as Base64.
    const FileConfiguration config;
    EXPECT_EQ(config.serverUrl(), QStringLiteral("https://server.test/x/"));
    EXPECT_EQ(config.certificateDir(), QStringLiteral("/c/user"));
    EXPECT_EQ(config.caCertificateDir(), QStringLiteral("~/ca"));
    EXPECT_EQ(config.rootCertificateDir(), QStringLiteral("root"));
    EXPECT_TRUE(config.useCustomProxySettings());
    EXPECT_EQ(config.proxyHostName(), QStringLiteral("proxy.test"));
    EXPECT_EQ(config.proxyPort(), 3128);
    EXPECT_EQ(config.fakeGuiConfiguration(), QStringLiteral("autoOk"));
    EXPECT_EQ(config.logFile(), QStringLiteral("/tmp/k.log"));
    // Setting a log file name and a level does not turn logging on; none of these keys enables it.
    EXPECT_FALSE(config.loggingEnabled());
    EXPECT_EQ(config.logLevel(), QStringLiteral("trace"));
    EXPECT_EQ(hex(config.serverOuterPublicKey()), "0a0b");
    EXPECT_EQ(hex(config.serverInnerPublicKey()), "ff");
    EXPECT_EQ(hex(config.srpModulus()), "010203");
    EXPECT_EQ(hex(config.hParams()), "010203");
    EXPECT_EQ(hex(config.sigParams()), "0405");
    EXPECT_EQ(hex(config.paramCert()), "06");
    EXPECT_EQ(hex(config.hardcodedSoftwareFingerprint()), "00010203");
    EXPECT_EQ(config.hardcodedUserAgent(), QStringLiteral("agent/1.0"));
}

TEST_F(ConfigurationTest, ProxyValuesFollowQtConversions)
{
    // One proxy flag and one port text per case, each with the values the accessors should return.
    struct Case {
        const char* useProxy;
        bool expectedUse;
        const char* port;
        int expectedPort;
    };
    // Strings convert as Qt converts them: "false", "FALSE" and "0" give false, "true" and "1"
    // give true; a port that is no number, such as "abc" or empty text, gives 0, while "-1" is
    // kept as -1 with no range check.
    for (const Case& c : {Case{"false", false, "abc", 0}, Case{"FALSE", false, "65535", 65535},
                          Case{"0", false, "-1", -1}, Case{"true", true, "80", 80}, Case{"1", true, "", 0}}) {
        // writeIni overwrites the file, so each case is read from a file holding only its own two
        // keys.
        writeIni(QByteArray("UseCustomProxySettings=") + c.useProxy + "\nProxyPort=" + c.port + "\n");
        const FileConfiguration config;
        EXPECT_EQ(config.useCustomProxySettings(), c.expectedUse) << c.useProxy;
        EXPECT_EQ(config.proxyPort(), c.expectedPort) << c.port;
    }
}

TEST_F(ConfigurationTest, RelativeLogFileLiesBesideIniFile)
{
    // A relative LogFileName is resolved against the INI file's directory, so "sub/x.log" lands
    // under Borvelantric, while an absolute name is kept as written.
    writeIni("LogFileName=sub/x.log\n");
    EXPECT_EQ(FileConfiguration().logFile(), configHome() + QStringLiteral("/Borvelantric/sub/x.log"));
    writeIni("LogFileName=/tmp/x.log\n");
    EXPECT_EQ(FileConfiguration().logFile(), QStringLiteral("/tmp/x.log"));
}

TEST_F(ConfigurationTest, SoftwareFingerprintOf64CharactersIsHexElseBase64)
{
    // Exactly 64 characters are taken as hex, so 64 'a' digits decode to 32 bytes.
    const QByteArray hex64(64, 'a');
    writeIni("HardcodedSoftwareFingerprint=" + hex64 + "\n");
    EXPECT_EQ(FileConfiguration().hardcodedSoftwareFingerprint().size(), 32u);

    // 63 characters are Base64: 15 groups of four and "AA=".
    writeIni("HardcodedSoftwareFingerprint=" + QByteArray(62, 'A') + "=\n");
    EXPECT_EQ(FileConfiguration().hardcodedSoftwareFingerprint().size(), 46u);
}

TEST_F(ConfigurationTest, MalformedValuesThrow)
{
    writeIni("ServerOuterPublicKey=0g\nSrpModulus=012\nhParams=A===\nsigParams=AB*C\n");
    // Construction succeeds despite the bad values; each accessor throws only when it decodes its
    // own key.
    const FileConfiguration config;
    // "0g" holds a non-hex digit and "012" an odd number of digits, and both fail as
    // bad_parameter; the two Base64 keys fail with the codec's own exception.
    EXPECT_THROW(config.serverOuterPublicKey(), bad_parameter);
    EXPECT_THROW(config.srpModulus(), bad_parameter);
    EXPECT_THROW(config.hParams(), base64::bad_format);
    EXPECT_THROW(config.sigParams(), base64::bad_format);
}

TEST_F(ConfigurationTest, RootCertificatePartsKeepOrderAndSkipBadOnes)
{
    const auto first = testcert::selfSignedDer("First Root");
    const auto second = testcert::selfSignedDer("Second Root");
    // Turns DER bytes into the Base64 text that one sslRootCert part holds.
    const auto toBase64 = [](const std::vector<unsigned char>& der) {
        return QByteArray(reinterpret_cast<const char*>(der.data()), static_cast<qsizetype>(der.size())).toBase64();
    };

    // The ByteArray the accessor should return for a given certificate.
    const auto bytes = [](const std::vector<unsigned char>& der) { return ByteArray(der.data(), der.data() + der.size()); };

    // Empty parts and one that is not Base64 are skipped; Base64 that is no certificate is the sender's to skip.
    writeIni("sslRootCert=," + toBase64(second) + ",,AAAA,**," + toBase64(first) + ",\n");
    const QList<ByteArray> roots = FileConfiguration().sslRootCerts();
    ASSERT_EQ(roots.size(), 3);
    EXPECT_EQ(roots[0], bytes(second));
    EXPECT_EQ(roots[1], ByteArray(3, 0));
    EXPECT_EQ(roots[2], bytes(first));

    // A single part with no comma still yields a one-element list, and a value whose parts are all
    // empty or not Base64 yields an empty one.
    writeIni("sslRootCert=" + toBase64(first) + "\n");
    EXPECT_EQ(FileConfiguration().sslRootCerts(), QList<ByteArray>{bytes(first)});
    writeIni("sslRootCert=**,,\n");
    EXPECT_TRUE(FileConfiguration().sslRootCerts().isEmpty());
}

TEST(ExpandDirTest, OnlyLeadingTildeSlashIsExpanded)
{
    // Only a leading "~/" is replaced with the home directory; "~" alone, "~a" and a tilde
    // elsewhere stay literal.
    const QString home = QDir::homePath();
    EXPECT_EQ(FileConfiguration::expandDir(QStringLiteral("~/a")).path(), home + QStringLiteral("/a"));
    for (const char* unchanged : {"~a", "/a", "a/~/b", "~"})
        EXPECT_EQ(FileConfiguration::expandDir(QString::fromLatin1(unchanged)).path(), QString::fromLatin1(unchanged));
    // A relative path stays relative in path() and is made absolute against the current directory
    // only through absolutePath().
    EXPECT_EQ(FileConfiguration::expandDir(QStringLiteral("rel")).absolutePath(),
              QDir::current().absoluteFilePath(QStringLiteral("rel")));
}

TEST_F(ConfigurationTest, SecurityAdviceCounterFileNameInExpandedUserCertificateDir)
{
    // With no INI file, the default certificate directory ~/.kelvo/user_certificates is used and
    // expanded.
    const FileConfiguration config;
    const unsigned char id[] = {0xAB, 0x01};
    // The name is the lowercase hex of the id followed by "-sac.bin": the bytes AB 01 give
    // "ab01-sac.bin".
    EXPECT_EQ(config.securityAdviceCounterFileName(ByteArray(id, id + 2)),
              QDir::homePath() + QStringLiteral("/.kelvo/user_certificates/ab01-sac.bin"));
    // Computing the name must not create the certificate directory.
    EXPECT_FALSE(QDir(QDir::homePath() + QStringLiteral("/.kelvo")).exists());
}

TEST_F(ConfigurationTest, SetFakeGuiConfigurationStoresAndEmptyRemoves)
{
    {
        FileConfiguration config;
        config.setFakeGuiConfiguration(QStringLiteral("auto"));
    }
    EXPECT_EQ(FileConfiguration().fakeGuiConfiguration(), QStringLiteral("auto"));
    {
        FileConfiguration config;
        // An empty value removes the key instead of storing an empty entry, which the raw file
        // check below confirms.
        config.setFakeGuiConfiguration(QString());
        EXPECT_EQ(config.fakeGuiConfiguration(), QString());
    }
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("FakeGuiConfiguration"));
}

// Whatever stands in the settings file's place, only a regular file is read, and nothing waits: a FIFO or a
// directory counts as a missing file, and is logged; a symbolic link to a regular file is read through.
TEST_F(ConfigurationTest, OnlyARegularFileIsReadAndNothingElseBlocks)
{
    testsupport::TempDir logDir;
    const QString logPath = QString::fromStdString(logDir.file("config.log"));
    // Logging is enabled at ERROR level into a temporary file, so the message written when the INI
    // path is no regular file can be looked for afterwards.
    auto& logging = Qoz::Torvi::Logging::SimpleLogManager::GetInstance();
    logging.Init(FakeConfiguration(logPath, true, QStringLiteral("ERROR")), "configuration_test");
    const auto loggedNoRegularFile = [&] {
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("is no regular file; using the defaults");
    };

    {
        // A plain open of a FIFO blocks until its other end is opened, so both calls below run
        // through finishes to detect a hang.
        testsupport::FifoInPlace fifo(iniPath().toStdString());
        QString serverUrl;
        EXPECT_TRUE(fifo.finishes([&] { serverUrl = FileConfiguration().serverUrl(); })) << "reading waits on a FIFO";
        // Reading falls back to the defaults.
        EXPECT_EQ(serverUrl, QStringLiteral("https://signing.kelvo.example/"));
        EXPECT_TRUE(fifo.finishes([] { FileConfiguration().setFakeGuiConfiguration(QStringLiteral("auto")); }))
            << "writing waits on a FIFO";
        // Writing a setting must not replace the FIFO with a regular file.
        EXPECT_EQ(QFileInfo(iniPath()).isFile(), false) << "the FIFO is left alone";
        EXPECT_TRUE(loggedNoRegularFile());
    }

    // Next a directory occupies the INI path; the old log is removed first so that the message
    // found below must come from this case and not from the FIFO case.
    ASSERT_TRUE(QDir().mkpath(iniPath()));
    QFile::remove(logPath);
    const FileConfiguration inDirectory;
    EXPECT_EQ(inDirectory.serverUrl(), QStringLiteral("https://signing.kelvo.example/"));
    // The default log file still points beside the INI path even though that path is a directory.
    EXPECT_EQ(inDirectory.logFile(), configHome() + QStringLiteral("/Borvelantric/Kelvo.log"));
    EXPECT_TRUE(loggedNoRegularFile());
    ASSERT_TRUE(QDir(iniPath()).removeRecursively());
    logging.Init(FakeConfiguration(logPath, false, QStringLiteral("ERROR")), "configuration_test");

    const QString elsewhere = QString::fromStdString(logDir.file("linked.ini"));
    ASSERT_NO_FATAL_FAILURE(writeFile(elsewhere, "[General]\nServerUrl=https://linked.test/\n"));
    // The INI path becomes a symbolic link to a regular file elsewhere, and its value must be read
    // through the link.
    ASSERT_TRUE(QFile::link(elsewhere, iniPath()));
    EXPECT_EQ(FileConfiguration().serverUrl(), QStringLiteral("https://linked.test/"));
}

// The settings pass through Qt's own INI parser: lists, quoting, escapes, comments and sections read as the
// settings class reads them from a file of its own.
TEST_F(ConfigurationTest, ValuesParseAsQtsSettingsClassParsesThem)
{
    // After the [General] line.
    const QByteArray body = "ServerUrl=\"https://quoted.test/a,b\" ; a comment\n"
                            "CertificateDir=/c/with\\\\backslash\n"
                            "ProxyHostName = a , b\n"
                            "HardcodedUserAgent=tab\\there\n"
                            "[Other]\n"
                            "LogLevel=TRACE\n";
    // The same body is written twice: once to a separate file that QSettings reads directly as the
    // reference, and once to the real INI path for FileConfiguration.
    const testsupport::TempDir dir;
    const QString qtsOwn = QString::fromStdString(dir.file("own.ini"));
    ASSERT_NO_FATAL_FAILURE(writeFile(qtsOwn, "[General]\n" + body));
    const QSettings reference(qtsOwn, QSettings::IniFormat);
    writeIni(body);
    const FileConfiguration config;
    EXPECT_EQ(config.serverUrl(), reference.value(QStringLiteral("ServerUrl")).toString());
    // The quotes keep the comma inside the URL, and the semicolon starts a comment that is
    // dropped.
    EXPECT_EQ(config.serverUrl(), QStringLiteral("https://quoted.test/a,b"));
    EXPECT_EQ(config.certificateDir(), reference.value(QStringLiteral("CertificateDir")).toString());
    // Unquoted, the comma makes QSettings read a list, and the host name must equal that list
    // joined with commas.
    EXPECT_EQ(config.proxyHostName(), reference.value(QStringLiteral("ProxyHostName")).toStringList().join(QLatin1Char(',')));
    EXPECT_EQ(config.hardcodedUserAgent(), reference.value(QStringLiteral("HardcodedUserAgent")).toString());
    // LogLevel appears only under [Other], so the default stays.
    EXPECT_EQ(config.logLevel(), QStringLiteral("INFO")) << "a key of another section is no setting";
}

TEST_F(ConfigurationTest, SummaryListsConnectionSettings)
{
    writeIni("CertificateDir=~/certs\n");
    // The summary ends with a line feed, so splitting gives seven text lines and a final empty
    // string.
    const QStringList lines = FileConfiguration().toString().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("Using custom proxy settings: no"));
    EXPECT_EQ(lines[1], QStringLiteral("Custom proxy host name: 127.0.0.1"));
    EXPECT_EQ(lines[2], QStringLiteral("Custom proxy port: 808"));
    EXPECT_EQ(lines[3], QStringLiteral("Signature server URL: https://signing.kelvo.example/"));
    // Directories are shown as configured, with the tilde not expanded.
    EXPECT_EQ(lines[4], QStringLiteral("Certificate dir: ~/certs"));
    EXPECT_EQ(lines[5], QStringLiteral("CA certificate dir: ~/.kelvo/intermediate_certificates"));
    EXPECT_EQ(lines[6], QStringLiteral("Root certificate dir: ~/.kelvo/root_certificates"));
    EXPECT_EQ(lines[7], QString());
}

TEST(SystemInfoTest, BlockHoldsOsVersionWordSizeAndSettings)
{
    const QString text = SystemInfo::GetSystemInformation();
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n*** SYSTEM INFORMATION BEGIN ***\nOperating system:Linux version ")));
    // The word size comes from the pointer size: 8-byte pointers give "Compiled as 64 bit". The
    // configuration summary follows it and closes the block just before the END marker.
    EXPECT_TRUE(text.contains(QStringLiteral("\nCompiled as %1 bit\nUsing custom proxy settings: ")
                                  .arg(sizeof(void*) * 8)));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Root certificate dir: ~/.kelvo/root_certificates\n"
                                             "*** SYSTEM INFORMATION END ***\n")));

    // With a version path that does not exist, the operating system line falls back to "(unknown
    // version)".
    const QString unknown = SystemInfo::GetSystemInformation(QStringLiteral("/nonexistent/version"));
    EXPECT_TRUE(unknown.contains(QStringLiteral("\nOperating system:Linux (unknown version)\nCompiled as ")));
}

} // namespace
