#pragma once

#include <QString>

#include <functional>
#include <memory>

class ByteArraySender;
class CertificateHandler;
class Configuration;
class DanishTranslations;
class LongTermProtocolFactory;
class MessageBoxProviderFactoryImpl;
class OtpProviderFactoryImpl;
class PcFingerprintProvider;
class ProtocolRunner;
class QApplication;
class RandomNumberGenerator;
class SecurityAdviceHandlerFactory;
class SoftwareFingerprintProvider;
class UserIdAndPasswordAndNewestOnlyProviderFactoryImpl;
class UserIdAndPasswordProviderFactoryImpl;
class VersionProvider;

// The composition root of both programs: builds every service in a fixed order, wires them together, owns
// them and hands them out. It also makes the process's application object (when there is none yet), with the
// resources, the Danish catalogue and Qt's own Danish texts, so that no window or translated text exists
// before it.
// One object per process, made first and destroyed last by main; main thread only.
class Services {
public:
    // name: the program's name, logged and made part of the version text. beforeEachRequest, when given, runs
    // before every request to the server and keeps it from going out by throwing or by ending the program.
    explicit Services(const QString& name, std::function<void()> beforeEachRequest = {});
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    ProtocolRunner* protocolRunner() const { return protocolRunner_.get(); }
    CertificateHandler* certHandler() const { return certHandler_.get(); }
    VersionProvider* versionProvider() const { return versionProvider_.get(); }
    // The process's application object, whoever made it.
    QApplication* qApplication() const;
    QString currentVersion() const;
    LongTermProtocolFactory* longTermProtocolFactory() const { return longTermProtocolFactory_.get(); }
    Configuration* configuration() const { return configuration_.get(); }
    ByteArraySender* sender() const { return sender_.get(); }
    RandomNumberGenerator* randomNumberGenerator() const { return randomNumberGenerator_.get(); }
    SoftwareFingerprintProvider* softwareFingerprintProvider() const { return softwareFingerprintProvider_.get(); }

    // True when the fake-GUI setting begins with "auto" (any case): the dialog factories are not built.
    static bool isFakeGui(const QString& fakeGuiConfiguration);

private:
    // Declared in the order of destruction's reverse: the security-advice factory goes first, the
    // configuration last. The application object is never deleted.
    std::shared_ptr<Configuration> configuration_;
    std::shared_ptr<RandomNumberGenerator> randomNumberGenerator_;
    std::shared_ptr<ByteArraySender> sender_;
    std::shared_ptr<UserIdAndPasswordProviderFactoryImpl> userIdAndPasswordProviderFactory_;
    std::shared_ptr<UserIdAndPasswordAndNewestOnlyProviderFactoryImpl> userIdAndPasswordAndNewestOnlyProviderFactory_;
    std::shared_ptr<OtpProviderFactoryImpl> otpProviderFactory_;
    std::shared_ptr<LongTermProtocolFactory> longTermProtocolFactory_;
    std::shared_ptr<MessageBoxProviderFactoryImpl> messageBoxProviderFactory_;
    std::shared_ptr<PcFingerprintProvider> pcFingerprintProvider_;
    std::shared_ptr<SoftwareFingerprintProvider> softwareFingerprintProvider_;
    std::shared_ptr<ProtocolRunner> protocolRunner_;
    QApplication* qApplication_ = nullptr;
    // The catalogue and Qt's own Danish texts.
    std::shared_ptr<DanishTranslations> translator_;
    std::shared_ptr<CertificateHandler> certHandler_;
    std::shared_ptr<VersionProvider> versionProvider_;
    std::shared_ptr<SecurityAdviceHandlerFactory> securityAdviceHandlerFactory_;
};
