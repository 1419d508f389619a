#pragma once

#include "logging/FileBasedConcurrencyAwareLoggerConfiguration.h"
#include "logging/FileBasedConcurrencyAwareLoggerFactory.h"
#include "logging/SimpleLogManager.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

namespace logtest {

// A manager of its own, made as the process-wide one is, so each test starts from a fresh registry.
struct Manager {
    Qoz::Torvi::Logging::Internal::FileBasedConcurrencyAwareLoggerConfiguration properties{
        QStringLiteral("zuroVI.log"), QStringLiteral("ZuroVI"), 5};
    Qoz::Torvi::Logging::Internal::FileBasedConcurrencyAwareLoggerFactory factory;
    Qoz::Torvi::Logging::SimpleLogManager manager{factory, properties};
};

// The lines of a log file; none when it does not exist.
inline QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// "<yy-MM-dd ddd hh:mm:ss> - <program>(<thread name> <id> )] - <file>:<line> - [<label>] - <text>"
inline QString linePattern(const QString& program, const QString& threadName, const QString& file, int line,
                           const QString& label, const QString& text)
{
    return QStringLiteral(R"(^\d\d-\d\d-\d\d \S+ \d\d:\d\d:\d\d - %1\(%2 \d+ \)\] - %3:%4 - \[%5\] - %6$)")
        .arg(QRegularExpression::escape(program), QRegularExpression::escape(threadName),
             QRegularExpression::escape(file), QString::number(line), QRegularExpression::escape(label),
             QRegularExpression::escape(text));
}

} // namespace logtest
