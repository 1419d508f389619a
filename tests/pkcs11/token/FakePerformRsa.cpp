// A stand-in for KelvoPerformRsa: it answers as the real program does ("00" and the raw RSA result in
// upper-case hexadecimal, no line end), computing the result with OpenSSL and a test key, and can be told to
// misbehave. Set through the environment, which the module passes on:
//   TORVI_FAKE_RSA_KEY    PEM file of the private key (required for an answer)
//   TORVI_FAKE_RSA_MODE   answer (default) | ff | nothing | odd | short | lower | trailing | overlong | kill |
//                         sleep
//   TORVI_FAKE_RSA_SLEEP  milliseconds to sleep first (mode sleep; then it answers)
//   TORVI_FAKE_RSA_LOG    file to which each run appends its arguments, one line, separated by '|'
//   TORVI_FAKE_RSA_FDS    file to which each run writes the descriptors it started with, one line each:
//                         the number, a blank and what it refers to
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "support/OpenDescriptors.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<unsigned char> fromHex(const std::string& text)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(const std::vector<unsigned char>& bytes, bool upper)
{
    std::string text;
    char pair[3];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", b);
        text += pair;
    }
    return text;
}

// The raw private-key operation on the data, left-padded to the key's length.
bool rawPrivate(const std::vector<unsigned char>& data, std::vector<unsigned char>* result)
{
    FILE* file = std::fopen(env("TORVI_FAKE_RSA_KEY").c_str(), "r");
    if (file == nullptr)
        return false;
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (key == nullptr)
        return false;
    const size_t k = static_cast<size_t>(EVP_PKEY_get_size(key));
    std::vector<unsigned char> in(k, 0);
    if (data.size() > k)
        return false;
    std::memcpy(in.data() + (k - data.size()), data.data(), data.size());
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t length = k;
    result->resize(k);
    const bool ok = EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
                    EVP_PKEY_decrypt(ctx, result->data(), &length, in.data(), k) == 1;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Before this program opens anything of its own.
    const std::map<int, std::string> descriptors = testsupport::openDescriptors();
    const std::string fds = env("TORVI_FAKE_RSA_FDS");
    if (!fds.empty()) {
        std::ofstream out(fds, std::ios::trunc);
        for (const auto& [fd, target] : descriptors)
            out << fd << " " << target << "\n";
    }
    const std::string log = env("TORVI_FAKE_RSA_LOG");
    if (!log.empty()) {
        std::ofstream out(log, std::ios::app);
        for (int i = 1; i < argc; ++i)
            out << (i > 1 ? "|" : "") << argv[i];
        out << "\n";
    }
    const std::string mode = env("TORVI_FAKE_RSA_MODE");
    if (mode == "kill")
        kill(getpid(), SIGTERM);
    if (mode == "nothing")
        return 0;
    if (mode == "ff" || argc != 4) {
        std::fputs("FFError: 00 is not a result", stdout);
        return 255;
    }
    if (mode == "sleep")
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(env("TORVI_FAKE_RSA_SLEEP").c_str())));

    std::vector<unsigned char> result;
    if (!rawPrivate(fromHex(argv[3]), &result)) {
        std::fputs("FFError: no key", stdout);
        return 255;
    }
    std::string answer = "00" + toHex(result, mode != "lower");
    if (mode == "odd")
        answer += "A";
    else if (mode == "short")
        answer.resize(answer.size() - 2);
    else if (mode == "trailing")
        answer += "\n";
    else if (mode == "overlong") // an answer's start, then more digits than any answer has
        answer += std::string(1 << 16, '0');
    std::fputs(answer.c_str(), stdout);
    return 0;
}
