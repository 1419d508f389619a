// The RSA program's start and answer. posix_spawn runs the program directly, so no text of the arguments
// or of the module's path is ever read by a shell. The child gets the pipe as its standard output and
// /dev/null as its standard input and error: the host's own streams may carry its protocol (a PKCS#11
// proxy speaks over them), and the module writes nothing there.
#include "pkcs11/token/Torvi_RsaProgram.h"

#include "crypto/constant_time.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>

extern char** environ;

namespace {

// More than any answer (two digits per byte of a 16384-bit modulus): the rest is drained, not kept.
constexpr std::size_t kMaxOutput = 1 << 16;

const char kHexDigits[] = "0123456789ABCDEF";

void closeQuietly(int fd)
{
    if (fd >= 0)
        close(fd);
}

enum class Reading { Drained, End, Failed };

// Reads what the pipe (non-blocking) holds now; output beyond the limit is read and dropped, and marks the run
// as overlong.
Reading readAvailable(int fd, TorviRsaProgramRun* run)
{
    std::array<char, 4096> buffer;
    const ct::WipeOnExit<std::array<char, 4096>> wipeBuffer(buffer); // it held digits of the result
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN ? Reading::Drained : Reading::Failed;
        if (n == 0)
            return Reading::End;
        if (run->overlong || run->output.size() + static_cast<std::size_t>(n) > kMaxOutput)
            run->overlong = true;
        else
            run->output.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Reads the program's output until the program has ended. The pipe's end alone does not tell that: a child
// that another thread of the host forks while the pipe is open holds a copy of its write end for as long as it
// lives, and a signature must not wait for it. So the program's end, which its process descriptor tells, ends
// the reading as well, once what it wrote before it ended has been read. Without process descriptors (a
// kernel before 5.3) only the pipe's end does. False when reading fails.
bool readUntilEnded(int pipeEnd, pid_t child, TorviRsaProgramRun* run)
{
    const int processEnd = static_cast<int>(syscall(SYS_pidfd_open, child, 0)); // close-on-exec by itself
    pollfd watched[2] = {{pipeEnd, POLLIN, 0}, {processEnd, POLLIN, 0}}; // poll passes over a negative one
    Reading reading = Reading::Drained;
    while (reading == Reading::Drained) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            reading = Reading::Failed;
        } else {
            reading = readAvailable(pipeEnd, run);
            if (reading == Reading::Drained && watched[1].revents != 0) // it wrote nothing more
                reading = Reading::End;
        }
    }
    closeQuietly(processEnd);
    return reading == Reading::End;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// File actions and attributes of the child, released with the object.
class SpawnSetup {
public:
    SpawnSetup()
    {
        actionsReady_ = posix_spawn_file_actions_init(&actions) == 0;
        attributesReady_ = posix_spawnattr_init(&attributes) == 0;
    }
    ~SpawnSetup()
    {
        if (actionsReady_)
            posix_spawn_file_actions_destroy(&actions);
        if (attributesReady_)
            posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The pipe's write end becomes standard output; every other descriptor of the host is closed; the
    // signal mask and dispositions are the defaults whatever the host set.
    bool prepare(int writeEnd)
    {
        if (!actionsReady_ || !attributesReady_)
            return false;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        return posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO) == 0 &&
               posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
               posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
               posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

private:
    bool actionsReady_ = false;
    bool attributesReady_ = false;
};

} // namespace

TorviRsaProgramRun TorviRsaProgram_run(const std::string& path, const std::vector<std::string>& arguments)
{
    TorviRsaProgramRun run;
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        run.detail = errno;
        return run;
    }
    if (fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) { // our end only: the program writes as usual
        run.detail = errno;
        closeQuietly(fds[0]);
        closeQuietly(fds[1]);
        return run;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSetup setup;
    pid_t child = -1;
    int error = setup.prepare(fds[1]) ? 0 : ENOMEM;
    if (error == 0)
        error = posix_spawn(&child, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    closeQuietly(fds[1]);
    if (error != 0) {
        closeQuietly(fds[0]);
        run.detail = error;
        run.outcome = error == ENOENT || error == EACCES || error == ENOEXEC || error == ENOTDIR
                          ? TorviRsaProgramRun::NotStarted
                          : TorviRsaProgramRun::Failed;
        return run;
    }

    const bool complete = readUntilEnded(fds[0], child, &run);
    closeQuietly(fds[0]);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    run.detail = status;
    if (waited != child)
        run.outcome = TorviRsaProgramRun::Failed;
    else if (WIFSIGNALED(status))
        run.outcome = TorviRsaProgramRun::Signalled;
    else
        run.outcome = complete ? TorviRsaProgramRun::Exited : TorviRsaProgramRun::Failed;
    return run;
}

bool TorviRsaProgram_parseAnswer(const std::string& output, std::size_t length, std::vector<uint8_t>* result)
{
    if (output.size() != 2 + 2 * length || output[0] != '0' || output[1] != '0')
        return false;
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        const int high = hexValue(static_cast<char>(std::toupper(static_cast<unsigned char>(output[2 + 2 * i]))));
        const int low = hexValue(static_cast<char>(std::toupper(static_cast<unsigned char>(output[3 + 2 * i]))));
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    result->swap(bytes);
    return true;
}

std::string TorviRsaProgram_userArgument(const wchar_t* userName)
{
    std::string text;
    auto unit = [&](uint32_t u) {
        for (int shift = 12; shift >= 0; shift -= 4)
            text += kHexDigits[(u >> shift) & 0xF];
    };
    for (const wchar_t* c = userName; c != nullptr && *c != 0; ++c) {
        const uint32_t code = static_cast<uint32_t>(*c);
        if (code > 0xFFFF && code <= 0x10FFFF) { // a surrogate pair
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code & 0xFFFF);
        }
    }
    return text;
}

std::string TorviRsaProgram_hexArgument(const uint8_t* bytes, std::size_t length)
{
    std::string text;
    text.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0xF];
    }
    return text;
}
