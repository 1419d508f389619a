#pragma once
// An attribute template of the suites that owns its values.
#include <string>
#include <utility>
#include <vector>

#include "pkcs11/framework/pkcs11.h"

namespace testp11 {

// An attribute template whose values it owns.
class Template {
public:
    using Bytes = std::vector<CK_BYTE>;

    Template& ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) { return bytes(type, asBytes(&value, sizeof value)); }
    Template& flag(CK_ATTRIBUTE_TYPE type, bool value) { return bytes(type, Bytes{CK_BBOOL(value ? 1 : 0)}); }
    Template& text(CK_ATTRIBUTE_TYPE type, const std::string& value) { return bytes(type, Bytes(value.begin(), value.end())); }
    Template& bytes(CK_ATTRIBUTE_TYPE type, Bytes value)
    {
        entries_.push_back({type, std::move(value)});
        return *this;
    }
    // The attributes, pointing into this template; valid while it lives unchanged.
    std::vector<CK_ATTRIBUTE> attributes()
    {
        std::vector<CK_ATTRIBUTE> out;
        for (auto& [type, value] : entries_)
            out.push_back({type, value.empty() ? nullptr : value.data(), value.size()});
        return out;
    }
    static Bytes asBytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const CK_BYTE*>(p);
        return Bytes(b, b + n);
    }

private:
    std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>> entries_;
};

} // namespace testp11
