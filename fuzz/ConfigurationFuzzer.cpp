// libFuzzer entry: the INI configuration reader over any file contents, through every setting. Each input
// is written to a file of its own name, so that no cached reading of an earlier file is seen.
#include "FuzzSupport.h"

#include "config/fileconfiguration.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

using fuzzsupport::tolerate;

namespace {

// Folder that holds every input's INI file; set once in LLVMFuzzerInitialize, before any input
// runs.
QString configDir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The private home is made first, so this folder and anything the reader looks up under the
    // home lie outside the real user's configuration.
    configDir = fuzzsupport::useOwnHome() + "/.config/Borvelantric";
    // mkpath also creates the .config parent; its result is not checked here, and a folder that
    // could not be made shows up as the require on opening the file.
    QDir().mkpath(configDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The counter lives for the whole process, so the first input writes fuzz-1.ini, the second
    // fuzz-2.ini, and so on.
    static unsigned long runs = 0;
    const QString application = QString("fuzz-%1").arg(++runs);
    const QString path = configDir + "/" + application + ".ini";
    {
        // The inner scope destroys the QFile, closing it and flushing the bytes, before the
        // configuration reads the same path.
        QFile file(path);
        fuzzsupport::require(file.open(QIODevice::WriteOnly), "the INI file can be written");
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    {
        // Scoped so the configuration is gone before its file is removed.
        const FileConfiguration configuration(application);
        // Each getter runs in its own tolerate, so one refusal still lets every later getter run.
        tolerate([&] { configuration.serverUrl(); });
        // The directory values also go through expandDir, not only the getter.
        tolerate([&] { FileConfiguration::expandDir(configuration.certificateDir()); });
        tolerate([&] { FileConfiguration::expandDir(configuration.caCertificateDir()); });
        tolerate([&] { FileConfiguration::expandDir(configuration.rootCertificateDir()); });
        tolerate([&] { configuration.useCustomProxySettings(); });
        tolerate([&] { configuration.proxyHostName(); });
        tolerate([&] { configuration.proxyPort(); });
        tolerate([&] { configuration.fakeGuiConfiguration(); });
        tolerate([&] { configuration.logFile(); });
        tolerate([&] { configuration.loggingEnabled(); });
        tolerate([&] { configuration.logLevel(); });
        tolerate([&] { configuration.serverOuterPublicKey(); });
        tolerate([&] { configuration.serverInnerPublicKey(); });
        tolerate([&] { configuration.srpModulus(); });
        tolerate([&] { configuration.hParams(); });
        tolerate([&] { configuration.sigParams(); });
        tolerate([&] { configuration.paramCert(); });
        tolerate([&] { configuration.hardcodedSoftwareFingerprint(); });
        tolerate([&] { configuration.hardcodedUserAgent(); });
        tolerate([&] { configuration.sslRootCerts(); });
        // A fixed 32-byte argument of 0xAB, so only the file contents vary between inputs.
        tolerate([&] { configuration.securityAdviceCounterFileName(ByteArray(32, 0xAB)); });
    }
    QFile::remove(path);
    return 0;
}
