#include "cpp_modules/root_exception.h"

#include <cstdint>
#include <vector>

namespace {

std::vector<root_exception_subscriber*>& subscribers()
{
    static std::vector<root_exception_subscriber*> list;
    return list;
}

} // namespace

root_exception::root_exception(const std::string& message, bool notify)
    : message_(message)
{
    if (notify) {
        for (root_exception_subscriber* subscriber : subscribers())
            subscriber->notify(*this);
    }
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
    subscribers().push_back(subscriber);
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
