#pragma once
// The constant identity of the library, its one slot and its one token, and the mechanisms the token
// advertises. Read by the entry points and by the framework's slot, token and mechanism queries.
#include <array>
#include <cstddef>

#include "pkcs11/framework/pkcs11.h"

namespace Torvi_p11info {

// A text field of a PKCS#11 information structure: exactly N bytes, blank-padded, no terminating NUL.
template <std::size_t N>
using TextField = std::array<CK_UTF8CHAR, N>;

extern const CK_VERSION cryptokiVersion;
extern const CK_VERSION libraryVersion;
extern const CK_VERSION hardwareVersion;
extern const CK_VERSION firmwareVersion;
extern const TextField<32> manufacturerID;
extern const TextField<32> libraryDescription;
extern const TextField<64> slotDescription;
extern const TextField<16> model;
extern const TextField<16> serialnumber;

struct MechanismRow {
    CK_MECHANISM_TYPE type;
    CK_ULONG ulMinKeySize;
    CK_ULONG ulMaxKeySize;
    CK_FLAGS flags;
};

extern const CK_ULONG mechanismListSize;
extern const MechanismRow mechanismList[];

} // namespace Torvi_p11info
