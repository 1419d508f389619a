#include "runner/Services.h"

#include "certificates/CertificateHandler.h"
#include "config/fileconfiguration.h"
#include "crypto/generator/SecureRandomNumberGenerator.h"
#include "logging/SimpleLogManager.h"
#include "protocol/GuardedSender.h"
#include "protocol/LongTermProtocolFactory.h"
#include "protocol/PcFingerprintProvider.h"
#include "protocol/QtSender.h"
#include "protocol/SoftwareFingerprintProvider.h"
#include "protocol/VersionProvider.h"
#include "runner/MessageBoxProviderImpl.h"
#include "runner/ProtocolRunner.h"
#include "runner/ProviderFactoriesImpl.h"
#include "runner/SecurityAdviceHandler.h"
#include "signin/DanishTranslations.h"

#include <QApplication>
#include <QLibraryInfo>

#include <utility>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("runner/Services.cpp");

// The application object keeps a reference to its argument count for its whole life.
int xargc = 0;

} // namespace

// The resource bundle registers itself at start-up; registering it again is harmless. Q_INIT_RESOURCE
// declares its function in the namespace it is used in, so this stays outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(TorviCommon);
}

bool Services::isFakeGui(const QString& fakeGuiConfiguration)
{
    return fakeGuiConfiguration.startsWith(QLatin1String("auto"), Qt::CaseInsensitive);
}

Services::Services(const QString& name, std::function<void()> beforeEachRequest)
{
    logger->Trace(__LINE__, QStringLiteral("Constructing services for %1").arg(name));
    configuration_ = std::make_shared<FileConfiguration>();
    randomNumberGenerator_ = std::make_shared<SecureRandomNumberGenerator>();
    sender_ = std::make_shared<QtSender>(configuration_->serverUrl(), configuration_->sslRootCerts());
    if (beforeEachRequest)
        sender_ = std::make_shared<GuardedSender>(sender_, std::move(beforeEachRequest));

    if (!isFakeGui(configuration_->fakeGuiConfiguration())) {
        logger->Info(__LINE__, "Normal gui-configuration");
        userIdAndPasswordProviderFactory_ = std::make_shared<UserIdAndPasswordProviderFactoryImpl>();
        userIdAndPasswordAndNewestOnlyProviderFactory_ = std::make_shared<UserIdAndPasswordAndNewestOnlyProviderFactoryImpl>();
        otpProviderFactory_ = std::make_shared<OtpProviderFactoryImpl>();
        messageBoxProviderFactory_ = std::make_shared<MessageBoxProviderFactoryImpl>();
        securityAdviceHandlerFactory_ = std::make_shared<SecurityAdviceHandlerFactory>();
    }

    logger->Info(__LINE__, "Bringing up pc fingerprint provider");
    pcFingerprintProvider_ = std::make_shared<PcFingerprintProvider>();

    logger->Info(__LINE__, "Bringing up release software-fingerprint provider");
    softwareFingerprintProvider_ = std::make_shared<SoftwareFingerprintProviderImpl>();
    logger->Info(__LINE__, QStringLiteral("Software fingerprint is %1")
                               .arg(QString::fromLatin1(convert(softwareFingerprintProvider_->softwareFingerprint()).toBase64())));

    logger->Info(__LINE__, "Bringing up certificate handler");
    certHandler_.reset(CertificateHandler::Instance(configuration_.get()));

    logger->Info(__LINE__, "Bringing up release version provider");
    versionProvider_ = std::make_shared<VersionProviderImpl>(name);
    logger->Info(__LINE__, QStringLiteral("Version/useragent is %1").arg(versionProvider_->currentVersion()));

    logger->Info(__LINE__, "Bringing up longterm protocol factory");
    longTermProtocolFactory_ = std::make_shared<LongTermProtocolFactoryImpl>(
        sender_.get(), randomNumberGenerator_.get(), pcFingerprintProvider_.get(), softwareFingerprintProvider_.get(),
        configuration_.get());

    protocolRunner_ = std::make_shared<ProtocolRunner>(
        longTermProtocolFactory_.get(), userIdAndPasswordProviderFactory_.get(),
        userIdAndPasswordAndNewestOnlyProviderFactory_.get(), otpProviderFactory_.get(),
        messageBoxProviderFactory_.get(), certHandler_.get(), versionProvider_.get(),
        securityAdviceHandlerFactory_.get());

    if (!QCoreApplication::instance()) {
        // Qt 6 cannot start without its platform plugins, so only its own plugin folder stays searched. The
        // application object adds the program's folder; that goes again, so no plugin is ever loaded from
        // beside the program.
        const QStringList pluginsOnly{QLibraryInfo::path(QLibraryInfo::PluginsPath)};
        QCoreApplication::setLibraryPaths(pluginsOnly);
        qApplication_ = new QApplication(xargc, nullptr);
        QCoreApplication::setLibraryPaths(pluginsOnly);
        initResources();
        translator_ = std::make_shared<DanishTranslations>();
    }
}

Services::~Services()
{
    // Members go in the reverse of their declaration, as the class lists them.
}

QApplication* Services::qApplication() const
{
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

QString Services::currentVersion() const
{
    return versionProvider_->currentVersion();
}
