/*
 * Implements the configuration over the per-user INI file. The constructor builds the file's path
 * under the user's generic configuration location and loads all its values once through
 * SettingsFile. Each getter then looks its key up in that in-memory map and falls back to a
 * built-in default. Text getters go through text(), which rejoins values the INI format split at
 * commas. Byte getters decode that text as hexadecimal or Base64 and let decoding exceptions pass
 * to the caller. The one writer, setFakeGuiConfiguration, updates both the file and the map, so
 * later reads on the same object see the change.
 */
#include "config/fileconfiguration.h"

#include "config/BuiltInDefaults.h"
#include "cpp_modules/Base64.h"
#include "logging/SimpleLogManager.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <utility>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

// Fetched once during static initialisation and shared by every FileConfiguration in the process.
ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("config/fileconfiguration.cpp");

// The organisation directory and the default application name; together they form the settings
// path.
const char kOrganization[] = "Borvelantric";
const char kApplication[] = "Kelvo";

// A hexadecimal text of this length is a SHA-256 value; any other text is Base64.
constexpr int kHexFingerprintLength = 64;

ByteArray fromHex(const QString& text)
{
    return ByteArray::fromHex(text.toStdString());
}

ByteArray fromBase64(const QString& text)
{
    return base64::decode(text.toStdString());
}

} // namespace

// Delegates with the default application name, so both constructors build the path and load the
// values the same way.
FileConfiguration::FileConfiguration() : FileConfiguration(QString::fromLatin1(kApplication)) {}

// The user's file of the organisation and application, where Qt's settings class keeps it in user scope.
FileConfiguration::FileConfiguration(const QString& application)
    : fileName_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
                + QString::fromLatin1(kOrganization) + QLatin1Char('/') + application + QStringLiteral(".ini"))
    , values_(SettingsFile::read(fileName_))
{
}

// Keys of the [General] section are stored bare, so plain key names work here. A key present in
// the file wins over the default even when its value is empty.
QVariant FileConfiguration::value(const char* key, const QVariant& defaultValue) const
{
    return values_.value(QLatin1String(key), defaultValue);
}

// The INI format reads an unquoted value with commas as a list; such a value is joined back into its text.
QString FileConfiguration::text(const char* key, const QString& defaultValue) const
{
    // For example, an unquoted "a,b" comes back as the list {"a","b"} and is returned as "a,b"
    // again; any other type goes through toString().
    const QVariant stored = value(key, defaultValue);
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList().join(QLatin1Char(','));
    return stored.toString();
}

QString FileConfiguration::serverUrl() const
{
    return text("ServerUrl", QString::fromLatin1(BuiltInDefaults::kServerUrl));
}

QString FileConfiguration::certificateDir() const
{
    return text("CertificateDir", QStringLiteral("~/.kelvo/user_certificates"));
}

QString FileConfiguration::caCertificateDir() const
{
    return text("CaCertificateDir", QStringLiteral("~/.kelvo/intermediate_certificates"));
}

QString FileConfiguration::rootCertificateDir() const
{
    return text("RootCertificateDir", QStringLiteral("~/.kelvo/root_certificates"));
}

bool FileConfiguration::useCustomProxySettings() const
{
    return value("UseCustomProxySettings", false).toBool();
}

QString FileConfiguration::proxyHostName() const
{
    return text("ProxyHostName", QStringLiteral("127.0.0.1"));
}

int FileConfiguration::proxyPort() const
{
    // A non-numeric text in the file converts to 0, not to the default.
    return value("ProxyPort", 808).toInt();
}

QString FileConfiguration::fakeGuiConfiguration() const
{
    return text("FakeGuiConfiguration", QString());
}

QString FileConfiguration::logFile() const
{
    const QString name = text("LogFileName", QStringLiteral("Kelvo.log"));
    const QFileInfo file(name);
    if (file.isAbsolute())
        return file.absoluteFilePath();
    // With the default "Kelvo.log", the result is that name inside the directory that holds the
    // INI file.
    return QFileInfo(fileName_).absoluteDir().absoluteFilePath(name);
}

bool FileConfiguration::loggingEnabled() const
{
    return false;
}

QString FileConfiguration::logLevel() const
{
    return text("LogLevel", QStringLiteral("INFO"));
}

ByteArray FileConfiguration::serverOuterPublicKey() const
{
    return fromHex(text("ServerOuterPublicKey", QString::fromLatin1(BuiltInDefaults::kServerOuterPublicKey)));
}

ByteArray FileConfiguration::serverInnerPublicKey() const
{
    return fromHex(text("ServerInnerPublicKey", QString::fromLatin1(BuiltInDefaults::kServerInnerPublicKey)));
}

ByteArray FileConfiguration::srpModulus() const
{
    return fromHex(text("SrpModulus", QString::fromLatin1(BuiltInDefaults::kSrpModulus)));
}

ByteArray FileConfiguration::hParams() const
{
    return fromBase64(text("hParams", QString::fromLatin1(BuiltInDefaults::kHParams)));
}

ByteArray FileConfiguration::sigParams() const
{
    return fromBase64(text("sigParams", QString::fromLatin1(BuiltInDefaults::kSigParams)));
}

ByteArray FileConfiguration::paramCert() const
{
    return fromBase64(text("paramCert", QString::fromLatin1(BuiltInDefaults::kParamCert)));
}

ByteArray FileConfiguration::hardcodedSoftwareFingerprint() const
{
    const QString value = text("HardcodedSoftwareFingerprint", QString());
    // Thirty-two bytes are 64 hexadecimal characters but 44 Base64 characters, so the length alone
    // decides the format. The empty default goes to Base64 and decodes to an empty array.
    return value.size() == kHexFingerprintLength ? fromHex(value) : fromBase64(value);
}

QString FileConfiguration::hardcodedUserAgent() const
{
    return text("HardcodedUserAgent", QString());
}

QList<ByteArray> FileConfiguration::sslRootCerts() const
{
    // Empty by default: the sender then trusts the system's certificate authorities.
    const QVariant stored = value("sslRootCert", QString());
    QList<ByteArray> certificates;
    int index = 0;
    // A single string converts to a one-element list, and a value split by the INI format is a
    // longer list, so splitting each item again covers both forms.
    for (const QString& item : stored.toStringList()) {
        for (const QString& part : item.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Counts only non-empty parts across all items, starting at 1, so "A,,B" logs B as
            // part 2.
            ++index;
            try {
                ByteArray der = fromBase64(part);
                // A part that decodes to nothing, such as one made only of blanks, is logged and
                // skipped like malformed text.
                if (der.size() != 0) {
                    certificates.append(std::move(der));
                    continue;
                }
            } catch (const base64::bad_format&) {
            }
            logger->Error(__LINE__, QStringLiteral("sslRootCert part %1 is not Base64; skipped").arg(index));
        }
    }
    return certificates;
}

QString FileConfiguration::securityAdviceCounterFileName(const ByteArray& id) const
{
    // For example, an id starting 0xAB 0x01 gives a name starting "ab01" and ending "-sac.bin".
    const QString fileName = QString::fromStdString(id.toHex(false)) + QStringLiteral("-sac.bin");
    const QDir dir = expandDir(certificateDir());
    logger->Trace(__LINE__, QStringLiteral("On Linux/Mac: Creating certificate security advice file %1 in %2")
                                .arg(fileName, dir.absolutePath()));
    return dir.absolutePath() + QLatin1Char('/') + fileName;
}

// Nothing in the programs writes settings; this one writer goes through Qt's settings class, which opens the
// file by name, after the same check as the reading.
void FileConfiguration::setFakeGuiConfiguration(const QString& fakeGui)
{
    // Keeps Qt's settings class from opening a FIFO or other non-regular file by name, which could
    // block for ever.
    if (!SettingsFile::isAbsentOrRegular(fileName_))
        return;
    QSettings settings(fileName_, QSettings::IniFormat);
    const QString key = QStringLiteral("FakeGuiConfiguration");
    if (fakeGui.isEmpty()) {
        settings.remove(key);
        // The in-memory map is changed alongside the file, so fakeGuiConfiguration() agrees with
        // it without a re-read.
        values_.remove(key);
    } else {
        settings.setValue(key, fakeGui);
        values_.insert(key, fakeGui);
    }
    // Writes the change out before the function returns, rather than when the settings object is
    // destroyed.
    settings.sync();
}

QDir FileConfiguration::expandDir(const QString& dir)
{
    // Only the "~/" prefix is expanded, so "~/certs" becomes the home path plus "/certs", while
    // "~" alone or "~user/x" stays unchanged.
    if (dir.startsWith(QLatin1String("~/")))
        return QDir(QDir::homePath() + dir.mid(1));
    return QDir(dir);
}
