#pragma once

#include <QJsonObject>
#include <QStringList>

// Runs the test server's building blocks (tests/server/tool.py) as an independent oracle and returns its JSON
// answer; a refusal comes back as {"error": text}.
QJsonObject runServerTool(const QStringList& arguments);
