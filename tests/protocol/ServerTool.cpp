/*
 * Runs the test server's Python helper under python3 with the given arguments and reads its
 * standard output as a JSON object.
 */
#include "ServerTool.h"

#include "support/TempDir.h"

#include <QJsonDocument>
#include <QProcess>

QJsonObject runServerTool(const QStringList& arguments)
{
    QProcess process;
    const QString tool = QString::fromStdString(testsupport::sourceDir()) + QStringLiteral("/tests/server/tool.py");
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{tool} + arguments);
    // The helper gets a minute at most, so a hung helper turns into an error object and does not
    // block the test.
    if (!process.waitForFinished(60000))
        return QJsonObject{{QStringLiteral("error"), QStringLiteral("tool.py did not finish")}};
    // Output that is not a JSON object parses to an empty object.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}
