#pragma once

#include "crypto/numbers/map.h"

#include <stdexcept>
#include <string>

// A call of the number library failed; status() is the library's status (an OR of the MAP_ flags).
class MapException : public std::runtime_error {
public:
    MapException(const std::string& message, int status)
        : std::runtime_error(message)
        , status_(status)
    {
    }

    int status() const { return status_; }

private:
    int status_;
};

// The one place a library status becomes an exception: throws MapException(text, status) unless status is
// MAP_OK.
inline void throwOnMapFailure(int status, const char* text)
{
    if (status != MAP_OK)
        throw MapException(text, status);
}
