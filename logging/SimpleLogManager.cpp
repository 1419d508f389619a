#include "logging/SimpleLogManager.h"

#include "config/SystemInfo.h"
#include "config/configuration.h"
#include "cpp_modules/NoDestructor.h"
#include "logging/FileBasedConcurrencyAwareLogger.h"
#include "logging/FileBasedConcurrencyAwareLoggerConfiguration.h"
#include "logging/FileBasedConcurrencyAwareLoggerFactory.h"

namespace Qoz {
namespace Torvi {
namespace Logging {

namespace {

constexpr unsigned kDefaultMaxTries = 5;

// The process-wide manager with its factory and property store, built together on first use. Members are
// destroyed in reverse order: the manager (with its loggers) first.
struct Instance {
    Internal::FileBasedConcurrencyAwareLoggerConfiguration properties{
        QString::fromLatin1(SimpleLogManager::DEFAULT_LOG_FILE_NAME), QStringLiteral("ZuroVI"), kDefaultMaxTries};
    Internal::FileBasedConcurrencyAwareLoggerFactory factory;
    SimpleLogManager manager{factory, properties};
};

std::atomic<Instance*> builtInstance{nullptr};
bool unloading = false;

// When a shared library is unloaded (dlclose), its destructor functions run before its static destructors;
// at process exit the static destructors run first (exit handlers) and the destructor functions after them.
__attribute__((destructor)) void markUnloading()
{
    unloading = true;
}

// Built before every other static of the image, so its destructor runs after all of theirs. At exit it
// leaves the logging objects alone, as other threads and later exit handlers may still log; at unload
// nothing of the image can run any more, and the heap that the loggers hold (names, registry, properties)
// is returned with the image.
struct ReleaseAtUnload {
    ~ReleaseAtUnload()
    {
        if (Instance* instance = builtInstance.load(); unloading && instance != nullptr)
            instance->~Instance();
    }
};
__attribute__((init_priority(101))) ReleaseAtUnload releaseAtUnload;

} // namespace

SimpleLogManager& SimpleLogManager::GetInstance()
{
    // Static storage, never destroyed by the runtime: a logger pointer held by any file must outlive every
    // static destructor.
    static Instance* const instance = [] {
        static NoDestructor<Instance> storage;
        builtInstance.store(storage.get());
        return storage.get();
    }();
    return instance->manager;
}

// In the order in which the logging nests them: the registry is never taken under the properties' lock, nor
// either of them under the clock's.
void SimpleLogManager::HoldForFork()
{
    GetInstance();
    Instance& instance = *builtInstance.load();
    instance.manager.registryMutex_.lock();
    instance.properties.HoldForFork();
    Internal::FileBasedConcurrencyAwareLogger::HoldClockForFork();
}

void SimpleLogManager::ReleaseAfterFork()
{
    Instance& instance = *builtInstance.load();
    Internal::FileBasedConcurrencyAwareLogger::ReleaseClockAfterFork();
    instance.properties.ReleaseAfterFork();
    instance.manager.registryMutex_.unlock();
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
