#pragma once
// Runs the independent test server's modules (tests/server, Python) on a batch of requests: one JSON object
// per request, one answer per request, in order (see crosscheck.py).

#include "cpp_modules/ByteArray.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace protocoltest {

// All requests go to one Python process; the answers come back in the same order. Fails the running test
// (and returns an empty array) when the process cannot run or answers out of step.
QJsonArray askPython(const QJsonArray& requests);

QString hexString(const ByteArray_constSlice& bytes);
ByteArray fromHexString(const QJsonValue& value);

// Runs a program with arguments, feeding it input; returns its standard output, or fails the test.
QByteArray runProgram(const QString& program, const QStringList& arguments, const QByteArray& input, int* exitCode);

} // namespace protocoltest
