#pragma once

#include <QString>

// The configuration program's start, apart from main() so that tests can run it in-process.

// True for exactly one argument that is "version", "-v", "-version" or "--version" (letter case counts).
bool isVersionRequest(int argc, char** argv);

// The version box's text for the services' version text.
QString versionBoxText(const QString& version);

// Sets up configuration, logging and services, then shows the version box or runs the main window, and tears
// down in reverse order. Returns the process exit code: 0 after the version box, else the event loop's; 1 when
// the start fails or an exception leaves the event loop.
int runKelvoKonfig(int argc, char** argv);
