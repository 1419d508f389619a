#pragma once

#include "cpp_modules/ByteArray.h"

#include <string>

// Sends one request of the long-term protocol and returns the server's reply body.
class ByteArraySender {
public:
    virtual ~ByteArraySender() = default;
    // Posts the body to the path resolved against the server address; returns the whole, non-empty reply body
    // or throws.
    virtual ByteArray SendAndReceive(const std::string& path, const ByteArray_constSlice& body) = 0;
};
