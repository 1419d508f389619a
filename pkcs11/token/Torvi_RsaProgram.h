#pragma once
// One run of the RSA program KelvoPerformRsa, which signs the user in and has the server compute a raw RSA
// result. The program is started without a shell, with the argument vector as given; its standard output
// comes back through a close-on-exec pipe, read until the program has ended, then the program is waited for.
// There is no time-out: the user's sign-in can take minutes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TorviRsaProgramRun {
    enum Outcome {
        Exited,      // ended normally, whatever its exit code; `output` holds what it wrote
        NotStarted,  // the program is missing or cannot be executed
        Failed,      // no pipe, no process, or its end could not be learnt
        Signalled,   // ended by a signal
    };
    Outcome outcome = Failed;
    std::string output;    // at most the first 64 KiB
    bool overlong = false; // it wrote more than that, more than any answer holds
    int detail = 0;        // the errno of a start failure, the wait status otherwise
};

// argv[0] is the program's path.
TorviRsaProgramRun TorviRsaProgram_run(const std::string& path, const std::vector<std::string>& arguments);

// The program's answer: "00" and hexadecimal digits, nothing else (letter case ignored), decoding to exactly
// `length` bytes. Anything else, the error answer "FF..." included, is not an answer.
bool TorviRsaProgram_parseAnswer(const std::string& output, std::size_t length, std::vector<uint8_t>* result);

// The arguments, upper-case hexadecimal: the user name as UTF-16 big-endian code units (an empty name is an
// empty argument), and the certificate id and the data byte by byte.
std::string TorviRsaProgram_userArgument(const wchar_t* userName);
std::string TorviRsaProgram_hexArgument(const uint8_t* bytes, std::size_t length);
