#pragma once

#include "cpp_modules/ByteArray.h"

#include <cstddef>
#include <utility>

// The buffer for secrets (keys, shared secrets, credential hashes, one-time codes, password bytes): a
// ByteArray that overwrites its storage when it is freed and whenever it replaces it, so no copy of the
// secret stays behind in released memory. Taking over a plain ByteArray (a function's result) by move keeps
// its storage without a copy. Copying out into a plain ByteArray makes a copy that does not wipe: keep
// secrets in this type from where they are made to where they end.
class SecureByteArray : public ByteArray {
public:
    SecureByteArray() { wipeReleasedStorage(); }
    SecureByteArray(std::size_t count, unsigned char fill)
        : ByteArray(count, fill)
    {
        wipeReleasedStorage();
    }
    SecureByteArray(const unsigned char* begin, const unsigned char* end)
        : ByteArray(begin, end)
    {
        wipeReleasedStorage();
    }
    SecureByteArray(const ByteArray_constSlice& bytes)
        : ByteArray(bytes)
    {
        wipeReleasedStorage();
    }
    SecureByteArray(ByteArray&& other) noexcept
        : SecureByteArray()
    {
        swap(other);
    }
    SecureByteArray(const SecureByteArray& other)
        : ByteArray(other)
    {
        wipeReleasedStorage();
    }
    SecureByteArray(SecureByteArray&& other) noexcept
        : SecureByteArray()
    {
        swap(other);
    }

    SecureByteArray& operator=(const SecureByteArray& other)
    {
        ByteArray::operator=(other);
        return *this;
    }
    SecureByteArray& operator=(SecureByteArray&& other) noexcept
    {
        ByteArray::operator=(std::move(other));
        return *this;
    }
    SecureByteArray& operator=(ByteArray&& other) noexcept
    {
        ByteArray::operator=(std::move(other));
        return *this;
    }
    SecureByteArray& operator=(const ByteArray_constSlice& bytes)
    {
        assign(bytes.begin(), bytes.end());
        return *this;
    }
};
