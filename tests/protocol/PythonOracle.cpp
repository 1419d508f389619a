/*
 * Runs external programs for tests and turns the cross-check script's line-per-answer output into
 * JSON. runProgram feeds input on standard input, closes it, waits with timeouts and returns
 * standard output. askPython writes each request as one compact JSON line, runs the script once
 * and checks that there is one answer per request.
 */
#include "PythonOracle.h"

#include "support/TempDir.h"

#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <iostream>

namespace protocoltest {

QByteArray runProgram(const QString& program, const QStringList& arguments, const QByteArray& input, int* exitCode)
{
    QProcess process;
    process.start(program, arguments);
    // 30 s to start, 120 s to finish. On either timeout the test fails and empty output is
    // returned, leaving *exitCode untouched, so askPython's -1 also fails its exit check.
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return {};
    }
    process.write(input);
    // Closing standard input signals end of input to a program that reads until it runs out.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    if (exitCode)
        *exitCode = process.exitCode();
    // Standard error is copied to the test's own stderr so script messages stay visible.
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        std::cerr << errors.toStdString();
    return process.readAllStandardOutput();
}

QJsonArray askPython(const QJsonArray& requests)
{
    QByteArray input;
    for (const QJsonValue& request : requests)
        input += QJsonDocument(request.toObject()).toJson(QJsonDocument::Compact) + '\n';
    const QString script = QString::fromStdString(testsupport::sourceDir()) + "/tests/protocol/crosscheck.py";
    int exitCode = -1;
    const QByteArray output = runProgram("/usr/bin/python3", {"-B", script}, input, &exitCode);
    EXPECT_EQ(0, exitCode);

    QJsonArray answers;
    // Blank lines, including the one after the final newline, are skipped; a line that is not a
    // JSON object becomes an empty object, which keeps the count aligned but will not match.
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty())
            answers.append(QJsonDocument::fromJson(line).object());
    }
    if (answers.size() != requests.size()) {
        ADD_FAILURE() << "Python answered " << answers.size() << " of " << requests.size() << " requests";
        return {};
    }
    return answers;
}

QString hexString(const ByteArray_constSlice& bytes)
{
    return QString::fromStdString(bytes.toHex(false));
}

ByteArray fromHexString(const QJsonValue& value)
{
    return ByteArray::fromHex(value.toString().toStdString());
}

} // namespace protocoltest
