#pragma once
// KelvoPerformRsa run in-process as its main() runs it, with standard output caught: the answer exactly as
// the module would read it from its pipe.

#include "rsaprogram/PerformRsaStart.h"

#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rsaprogramtest {

// Standard output, fd 1, goes to a file while the object lives; text() reads what was written so far.
class CapturedStdout {
public:
    CapturedStdout()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        char path[] = "/tmp/rsaprogram-stdout-XXXXXX";
        file_ = mkstemp(path);
        unlink(path);
        dup2(file_, STDOUT_FILENO);
    }
    ~CapturedStdout()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        close(file_);
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    std::string text()
    {
        std::fflush(stdout);
        std::string all;
        char buffer[4096];
        ssize_t n;
        for (off_t offset = 0; (n = pread(file_, buffer, sizeof buffer, offset)) > 0; offset += n)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }

private:
    int saved_ = -1;
    int file_ = -1;
};

struct ProgramRun {
    int exitCode;
    QString output;
};

// Runs the program with the arguments after its name, standard output as it is; returns the exit code.
inline int runWithArguments(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "KelvoPerformRsa");
    std::vector<char*> argv;
    for (std::string& word : arguments)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return runKelvoPerformRsa(int(arguments.size()), argv.data());
}

// Runs the program and catches its answer, read as the locale's encoding (UTF-8 here).
inline ProgramRun run(std::vector<std::string> arguments)
{
    CapturedStdout out;
    const int exitCode = runWithArguments(std::move(arguments));
    return {exitCode, QString::fromLocal8Bit(out.text())};
}

} // namespace rsaprogramtest
