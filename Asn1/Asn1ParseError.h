#pragma once
#include "cpp_modules/root_exception.h"

#include <string>

namespace asn1 {

// Content that is well formed DER but not what the caller expects: a wrong tag, data left over where an
// element must end. Truncated input and unsupported tag or length forms are std::out_of_range instead.
class parse_error : public root_exception {
public:
    explicit parse_error(const std::string& message) : root_exception(message, true) {}
};

} // namespace asn1
