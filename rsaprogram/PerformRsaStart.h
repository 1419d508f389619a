#pragma once
// The RSA program's start, apart from main() so that tests can run it in-process.

#include "cpp_modules/ByteArray_Slice.h"

#include <QString>

// The answer on standard output: "00" and the result in upper-case hexadecimal, or "FF", "Error: " and the
// failure's text. No line end follows either.
QString successAnswer(const ByteArray_constSlice& result);
QString failureAnswer(const QString& text);

// Ends the program at once with the failure status and no answer, its windows with it: the process that
// started it, and reads the answer on standard output, is gone. Runs no destructor.
[[noreturn]] void endWithoutAnswer();

// Sets up configuration, logging and services; shows the usage, version or wrong-use box, or decodes the
// three arguments, runs one RSA operation and writes its answer. Every exception, of whatever type, ends
// in the failure answer once the services are gone. Returns the exit code: 0 after a successful operation,
// the usage box or the version box; -1 after the wrong-use box or any failure. When the reading end of the
// answer's pipe closes, no further request is sent and the program ends (endWithoutAnswer).
int runKelvoPerformRsa(int argc, char** argv);
