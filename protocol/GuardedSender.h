#pragma once

#include "protocol/ByteArraySender.h"

#include <functional>
#include <memory>
#include <utility>

// A sender that asks its guard before every request. The guard stops a request from going out by throwing,
// or by ending the program; when it returns, the request goes to the inner sender unchanged.
class GuardedSender : public ByteArraySender {
public:
    GuardedSender(std::shared_ptr<ByteArraySender> inner, std::function<void()> guard)
        : inner_(std::move(inner))
        , guard_(std::move(guard))
    {
    }

    ByteArray SendAndReceive(const std::string& path, const ByteArray_constSlice& body) override
    {
        guard_();
        return inner_->SendAndReceive(path, body);
    }

private:
    const std::shared_ptr<ByteArraySender> inner_;
    const std::function<void()> guard_;
};
