#pragma once
// What the fuzz targets share: refusals that are expected, properties that must hold, and a private
// folder standing in for the user's home.
#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace fuzzsupport {

// Runs a step whose refusal of malformed input (any standard exception) is the expected outcome; crashes,
// sanitizer reports and broken properties are the findings.
template <typename Step>
void tolerate(Step step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

// A property of the code under test: reports and aborts, so that libFuzzer keeps the input.
inline void require(bool holds, const char* property)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

// A fresh folder that HOME and XDG_CONFIG_HOME point to for the rest of the run, so that no target reads or
// writes the real user's files. Returns the folder.
inline QString useOwnHome()
{
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/torvi-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "a private home folder can be made");
    setenv("HOME", pattern.constData(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/.config").constData(), 1);
    return QString::fromLocal8Bit(pattern);
}

} // namespace fuzzsupport
