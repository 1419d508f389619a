#include "cpp_modules/root_exception.h"

#include <atomic>
#include <cstdint>

namespace {

// The subscribers in registration order: a list that only grows, each node published whole by one
// compare-and-swap. It is constant-initialised and takes no lock, so it is never half made, whichever thread
// throws first, and a fork() can find it in no state that its child cannot read. Nodes live as long as the
// process.
struct SubscriberNode {
    root_exception_subscriber* subscriber;
    std::atomic<SubscriberNode*> next{nullptr};
};

std::atomic<SubscriberNode*> firstSubscriber{nullptr};

} // namespace

root_exception::root_exception(const std::string& message, bool notify)
    : message_(message)
{
    if (!notify)
        return;
    for (SubscriberNode* node = firstSubscriber.load(std::memory_order_acquire); node != nullptr;
         node = node->next.load(std::memory_order_acquire))
        node->subscriber->notify(*this);
}

const char* root_exception::what() const noexcept
{
    return message_.c_str();
}

void root_exception::prependMessage(const std::string& text)
{
    message_.insert(0, text);
}

void root_exception_subscribe(root_exception_subscriber* subscriber)
{
    auto* node = new SubscriberNode{subscriber};
    std::atomic<SubscriberNode*>* link = &firstSubscriber;
    for (;;) {
        SubscriberNode* expected = nullptr;
        if (link->compare_exchange_weak(expected, node, std::memory_order_release, std::memory_order_acquire))
            return;
        if (expected != nullptr)
            link = &expected->next;
    }
}

bad_parameter::bad_parameter(const std::string& message)
    : root_exception(message, true)
{
}

// The count is printed as the signed 32-bit number that the message has always carried.
index_out_of_range::index_out_of_range(std::size_t count)
    : root_exception("Index out of range: "
                         + std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(count))),
                     true)
    , count_(count)
{
}
