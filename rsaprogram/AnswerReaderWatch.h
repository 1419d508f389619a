#pragma once
// The RSA program's answer goes back through the pipe on its standard output, whose reading end the module
// holds in the process that started the program. When that process is gone, killed or crashed, the reading
// end closes with it: nobody will read the answer, and a sign-in completed now would spend a one-time code
// for nothing. The pipe belongs to the process, not to the thread that started the program, so a host whose
// threads come and go keeps it open for as long as it lives.

#include <functional>
#include <memory>

class QSocketNotifier;

// True when nothing written to fd can be read any more: the reading end of its pipe or socket is closed, its
// terminal hung up, or fd is not open. A file, /dev/null or an open pipe is not gone.
bool AnswerReader_isGone(int fd);

// Calls onGone on the thread that made the watch as soon as the reading end of the pipe on fd closes, in
// whatever event loop runs then, the nested loops of dialogs and requests included. Only a pipe is watched:
// its writing end never has data to read, so the notifier wakes for nothing else.
class AnswerReaderWatch {
public:
    AnswerReaderWatch(int fd, std::function<void()> onGone);
    ~AnswerReaderWatch();
    AnswerReaderWatch(const AnswerReaderWatch&) = delete;
    AnswerReaderWatch& operator=(const AnswerReaderWatch&) = delete;

    bool watching() const { return notifier_ != nullptr; }

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};
