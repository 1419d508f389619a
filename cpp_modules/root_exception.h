#pragma once

#include <cstddef>
#include <exception>
#include <string>

// The root of the system's own exception hierarchy: a standard exception whose message can be prefixed
// as it travels up. Construction with notify set tells every registered subscriber about the exception.
class root_exception : public std::exception {
public:
    root_exception() = default;
    explicit root_exception(const std::string& message, bool notify = true);

    const char* what() const noexcept override;
    void prependMessage(const std::string& text);

private:
    std::string message_;
};

// Told about every root_exception built with notify set, once its message is in place.
class root_exception_subscriber {
public:
    virtual ~root_exception_subscriber() = default;
    virtual void notify(root_exception& exception) = 0;
};

// Appends to the process-wide subscriber list (no removal). Any thread may subscribe and throw at any time; a
// subscriber hears the exceptions constructed after its registration has returned.
void root_exception_subscribe(root_exception_subscriber* subscriber);

// A caller passed a value that the operation cannot take (malformed hexadecimal text, for one).
class bad_parameter : public root_exception {
public:
    explicit bad_parameter(const std::string& message);
};

// A reader had fewer bytes left than the operation needed; count() is that need.
class index_out_of_range : public root_exception {
public:
    explicit index_out_of_range(std::size_t count);

    std::size_t count() const noexcept { return count_; }

private:
    std::size_t count_;
};
