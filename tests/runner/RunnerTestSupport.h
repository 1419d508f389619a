#pragma once
// What the runner suites share beside the test server's own helpers (protocol/TestServer.h): the files the
// runner stored, the addresses that carry knobs, and a sender that records the endpoints it was asked for.

#include "cpp_modules/ByteArray.h"
#include "protocol/ByteArraySender.h"

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace runnertest {

std::string sha256Hex(const ByteArray& bytes);
// Every file under ~/.kelvo with its content, by path relative to it.
std::map<std::string, ByteArray> storedFiles();
// The server address with the knobs as path segments: one knob (which may hold slashes) or several
// separated by blanks, after a tag that keeps the handshakes of tests apart.
QString addressWithKnobs(const QString& knobs, int run);

// Records the endpoint of every request before passing it on.
class RecordingSender : public ByteArraySender {
public:
    explicit RecordingSender(ByteArraySender& inner) : inner_(inner) {}
    ByteArray SendAndReceive(const std::string& path, const ByteArray_constSlice& body) override
    {
        paths.push_back(path);
        return inner_.SendAndReceive(path, body);
    }
    std::vector<std::string> paths;

private:
    ByteArraySender& inner_;
};

} // namespace runnertest
