#pragma once
// The state that an Init operation leaves in its session for the later steps. Each kind begins with its
// class table {name, kind, destruct} and the mechanism; a session holds at most one and destroys it when the
// next one is installed or the session goes. A step recognises its kind by the class's `kind`
// (P11OperationData_as), never by the name, which is for traces.
#include <cstdint>

#include "crypto/ciphers/rc4.h"
#include "crypto/hashes/HashMechanism.h"
#include "pkcs11/framework/P11Types.h"
#include "pkcs11/framework/mechanisms/myconv.h"

// Every operation-data kind, for declaring and defining each kind's enumerator, construct, destruct and set.
#define P11_OPERATION_DATA_KINDS(X) X(simple) X(hashmech) X(RSA_PSS) X(RSA_OAEP) X(hmacmech) X(mymacmech) X(myconvmech) X(RC4)

enum class P11OperationDataKind : unsigned {
#define P11_OPERATION_DATA_ENUMERATOR(kind) kind,
    P11_OPERATION_DATA_KINDS(P11_OPERATION_DATA_ENUMERATOR)
#undef P11_OPERATION_DATA_ENUMERATOR
};

struct P11OperationDataClass {
    const char* name;
    P11OperationDataKind kind;
    CK_RV (*destruct)(P11OperationData** data);
};

struct P11OperationData {
    const P11OperationDataClass* clazz = nullptr;
    CK_MECHANISM_TYPE mechanism = 0;
};

// RSA without hashing, DSA and ECDSA without hashing.
struct P11OperationData_simple : P11OperationData {
};

// Signatures with hashing, and digests.
struct P11OperationData_hashmech : P11OperationData {
    hash_context hash{};
    unsigned hashId = 0;
};

struct P11OperationData_RSA_PSS : P11OperationData {
    unsigned hashId = 0;
    unsigned mgfHashId = 0;
    CK_ULONG saltLength = 0;
    hash_context hash{};
};

// The label is a copy of the caller's source data, owned here.
struct P11OperationData_RSA_OAEP : P11OperationData {
    CK_BYTE* label = nullptr;
    CK_ULONG labelLength = 0;
};

// HMAC and the SSL 3.0 MAC.
struct P11OperationData_hmacmech : P11OperationData {
    hash_context hash{};
    unsigned hashId = 0;
    CK_ULONG macLength = 0;
};

// The block-cipher MACs: the streaming state in the CBC-MAC mode, the cipher algorithm and the MAC length.
struct P11OperationData_mymacmech : P11OperationData {
    myconv_context conv{};
    int alg = 0;
    CK_ULONG macLength = 0;
};

// Block-cipher encryption and decryption: the streaming state and the run's cipher algorithm, mode and
// padding code. A decryption's final block is computed once and kept, so that a size query or a short
// buffer at the final call loses nothing.
struct P11OperationData_myconvmech : P11OperationData {
    myconv_context conv{};
    int alg = 0;
    int mode = 0;
    int paddingCode = 0;
    CK_BYTE finalBlock[kMyconvPending]{};
    CK_ULONG finalLength = 0;
    bool finalComputed = false;
};

struct P11OperationData_RC4 : P11OperationData {
    rc4_state rc4{};
};

// Destroys any kind through its class (a null pointer is accepted); the pointer becomes null.
CK_RV P11OperationData_destruct(P11OperationData** data);

// Constructs data of the kind and installs it in the session (see the per-kind set below).
CK_RV P11OperationData_set(P11Session* session, P11OperationDataKind kind, P11OperationData** data);

// The kind that each structure is, for P11OperationData_as.
template <typename Kind>
struct P11OperationDataKindOf;
#define P11_OPERATION_DATA_KIND_OF(kind)                                                                 \
    template <>                                                                                          \
    struct P11OperationDataKindOf<P11OperationData_##kind> {                                             \
        static constexpr P11OperationDataKind value = P11OperationDataKind::kind;                        \
    };
P11_OPERATION_DATA_KINDS(P11_OPERATION_DATA_KIND_OF)
#undef P11_OPERATION_DATA_KIND_OF

// The data as the structure of its kind, or null when it is absent or of another kind.
template <typename Kind>
Kind* P11OperationData_as(P11OperationData* data)
{
    return data != nullptr && data->clazz->kind == P11OperationDataKindOf<Kind>::value ? static_cast<Kind*>(data)
                                                                                       : nullptr;
}

// The running hash of a hash-and-sign mechanism, whichever kind carries it, and its hash id; null for the
// mechanisms that sign what they are given (plain PSS among them).
hash_context* P11OperationData_runningHash(P11OperationData* data, unsigned* hashId);

#define P11_OPERATION_DATA_KIND(kind)                                                                    \
    CK_RV P11OperationData_##kind##_construct(P11OperationData_##kind** data);                           \
    CK_RV P11OperationData_##kind##_destruct(P11OperationData** data);                                   \
    /* Constructs one and installs it in the session; the caller fills it. */                            \
    CK_RV P11OperationData_##kind##_set(P11Session* session, P11OperationData_##kind** data);
P11_OPERATION_DATA_KINDS(P11_OPERATION_DATA_KIND)
#undef P11_OPERATION_DATA_KIND
