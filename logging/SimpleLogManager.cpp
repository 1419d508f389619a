#include "logging/SimpleLogManager.h"

#include "config/SystemInfo.h"
#include "config/configuration.h"
#include "logging/FileBasedConcurrencyAwareLoggerConfiguration.h"
#include "logging/FileBasedConcurrencyAwareLoggerFactory.h"

namespace Qoz {
namespace Torvi {
namespace Logging {

namespace {
constexpr unsigned kDefaultMaxTries = 5;
}

SimpleLogManager& SimpleLogManager::GetInstance()
{
    // Deliberately leaked: a logger pointer held by any file must outlive every static destructor.
    static SimpleLogManager* const instance = [] {
        auto* properties = new Internal::FileBasedConcurrencyAwareLoggerConfiguration(
            QString::fromLatin1(DEFAULT_LOG_FILE_NAME), QStringLiteral("ZuroVI"), kDefaultMaxTries);
        auto* factory = new Internal::FileBasedConcurrencyAwareLoggerFactory;
        return new SimpleLogManager(*factory, *properties);
    }();
    return *instance;
}

SimpleLogManager::SimpleLogManager(ITorviLoggerFactory& factory, ILoggerConfiguration& configuration)
    : factory_(factory), configuration_(configuration)
{
}

SimpleLogManager::~SimpleLogManager()
{
    std::lock_guard<std::mutex> lock(registryMutex_);
    for (auto& entry : registry_)
        delete entry.second;
    registry_.clear();
}

ITorviLogger* SimpleLogManager::GetLogger(const QString& name)
{
    return GetLogger(name.toUtf8().constData());
}

ITorviLogger* SimpleLogManager::GetLogger(const char* name)
{
    const QString key = QString::fromUtf8(name ? name : "");
    std::lock_guard<std::mutex> lock(registryMutex_);
    ITorviLogger*& logger = registry_[key];
    if (!logger)
        logger = factory_.GetInstance(configuration_, name ? name : "");
    logger->SetEnabled(logging_.load());
    return logger;
}

bool SimpleLogManager::IsLogging()
{
    return logging_.load();
}

void SimpleLogManager::SetLogging(bool on)
{
    // Under the registry lock, so a logger handed out meanwhile cannot miss the new state.
    std::lock_guard<std::mutex> lock(registryMutex_);
    logging_.store(on);
    for (auto& entry : registry_)
        entry.second->SetEnabled(on);
}

void SimpleLogManager::SetLevel(ITorviLogger::LogLevel level)
{
    {
        std::lock_guard<std::mutex> lock(registryMutex_);
        for (auto& entry : registry_)
            entry.second->SetLogLevel(level);
    }
    SetLogging(true);

    // A logger made now starts at TRACE, so the first SetLevel of a process always writes the block.
    ITorviLogger* systemInfo = GetLogger("SystemInfo");
    if (systemInfo->GetEnabled() && systemInfo->GetLogLevel() == ITorviLogger::TRACE)
        systemInfo->Trace(__LINE__, SystemInfo::GetSystemInformation());
}

void SimpleLogManager::Init(const char* file, const char* program)
{
    configuration_.SetProperty(QStringLiteral("appname"), QString::fromUtf8(program ? program : ""));
    configuration_.SetProperty(QStringLiteral("filename"), QString::fromLocal8Bit(file ? file : ""));
}

void SimpleLogManager::Init(const Configuration& configuration, const char* program)
{
    Init(configuration.logFile().toLocal8Bit().constData(), program);
    if (!configuration.loggingEnabled()) {
        SetLogging(false);
        return;
    }

    const QString level = configuration.logLevel().toUpper();
    if (level == QLatin1String("TRACE"))
        SetLevel(ITorviLogger::TRACE);
    else if (level == QLatin1String("INFO"))
        SetLevel(ITorviLogger::INFO);
    else if (level == QLatin1String("ERROR"))
        SetLevel(ITorviLogger::ERROR);
    SetLogging(true);
}

} // namespace Logging
} // namespace Torvi
} // namespace Qoz
