/*
 * Defines, through the kind list macro, the class record, construct, destruct and set functions of
 * every operation-data kind. Construct allocates the kind and points it at its class. Destruct
 * runs the destructor, wipes the storage and frees it. Set constructs one and hands it to the
 * session. P11OperationData_destruct and P11OperationData_set dispatch on a kind only known at run
 * time.
 */
#include "pkcs11/framework/P11OperationData.h"

#include <cstdlib>
#include <new>

#include <string.h>

#include "pkcs11/framework/P11Session.h"

namespace {

// Operation data may hold secrets (hash states of keyed MACs, labels): wiped before they are freed.
template <typename Kind>
void wipeAndDelete(Kind* kind)
{
    // Wipes the whole footprint of the kind, its header included, after its destructor has run and
    // before the memory goes back to the allocator.
    explicit_bzero(static_cast<void*>(kind), sizeof(Kind));
    ::operator delete(static_cast<void*>(kind));
}

template <typename Kind>
void destroyKind(Kind* kind)
{
    // The destructor runs first, so the wipe covers the raw storage after any member cleanup.
    kind->~Kind();
    wipeAndDelete(kind);
}

// The label is released with std::free, so whoever fills it must allocate it with the malloc
// family. It is wiped to labelLength bytes before it is freed.
template <>
void destroyKind(P11OperationData_RSA_OAEP* kind)
{
    if (kind->label != nullptr) {
        explicit_bzero(kind->label, kind->labelLength);
        std::free(kind->label);
    }
    kind->~P11OperationData_RSA_OAEP();
    wipeAndDelete(kind);
}

} // namespace

// Goes through the class record that the kind's construct installed, so any kind can be destroyed
// without knowing its type.
CK_RV P11OperationData_destruct(P11OperationData** data)
{
    if (data == nullptr || *data == nullptr)
        return CKR_OK;
    return (*data)->clazz->destruct(data);
}

// Expanded once per kind. On a failed install, set destroys what it built and nulls *data, so the
// caller never owns a half-installed object.
#define P11_OPERATION_DATA_KIND(kind)                                                                    \
    namespace {                                                                                          \
    const P11OperationDataClass kind##Class = {"P11OperationData_" #kind, P11OperationDataKind::kind,       \
                                            P11OperationData_##kind##_destruct};                        \
    }                                                                                                    \
    CK_RV P11OperationData_##kind##_construct(P11OperationData_##kind** data)                            \
    {                                                                                                    \
        *data = new (std::nothrow) P11OperationData_##kind;                                              \
        if (*data == nullptr)                                                                            \
            return CKR_HOST_MEMORY;                                                                      \
        (*data)->clazz = &kind##Class;                                                                   \
        return CKR_OK;                                                                                   \
    }                                                                                                    \
    CK_RV P11OperationData_##kind##_destruct(P11OperationData** data)                                    \
    {                                                                                                    \
        if (data == nullptr || *data == nullptr)                                                         \
            return CKR_OK;                                                                               \
        destroyKind(static_cast<P11OperationData_##kind*>(*data));                                       \
        *data = nullptr;                                                                                 \
        return CKR_OK;                                                                                   \
    }                                                                                                    \
    CK_RV P11OperationData_##kind##_set(P11Session* session, P11OperationData_##kind** data)             \
    {                                                                                                    \
        CK_RV rv = P11OperationData_##kind##_construct(data);                                            \
        if (rv != CKR_OK)                                                                                \
            return rv;                                                                                   \
        rv = P11Session_setOperationData(session, *data);                                                \
        if (rv != CKR_OK) {                                                                              \
            P11OperationData* made = *data;                                                              \
            P11OperationData_##kind##_destruct(&made);                                                   \
            *data = nullptr;                                                                             \
        }                                                                                                \
        return rv;                                                                                       \
    }

// Emits the class record and the three functions for every kind in P11_OPERATION_DATA_KINDS.
P11_OPERATION_DATA_KINDS(P11_OPERATION_DATA_KIND)

CK_RV P11OperationData_set(P11Session* session, P11OperationDataKind kind, P11OperationData** data)
{
    // Every enumerator has a case. *data receives the kind's result, which is null whenever
    // construction or installation failed.
    switch (kind) {
#define P11_OPERATION_DATA_SET_CASE(name)                                                                \
    case P11OperationDataKind::name: {                                                                   \
        P11OperationData_##name* made = nullptr;                                                         \
        const CK_RV rv = P11OperationData_##name##_set(session, &made);                                  \
        *data = made;                                                                                    \
        return rv;                                                                                       \
    }
        P11_OPERATION_DATA_KINDS(P11_OPERATION_DATA_SET_CASE)
#undef P11_OPERATION_DATA_SET_CASE
    }
    // Reached only for a value outside the enumeration.
    return CKR_GENERAL_ERROR;
}

// hashmech always carries a running hash; RSA_PSS carries one only for the hash-and-sign variants.
// *hashId is written only when a hash is returned.
hash_context* P11OperationData_runningHash(P11OperationData* data, unsigned* hashId)
{
    if (auto* hashed = P11OperationData_as<P11OperationData_hashmech>(data)) {
        *hashId = hashed->hashId;
        return &hashed->hash;
    }
    auto* pss = P11OperationData_as<P11OperationData_RSA_PSS>(data);
    // Plain CKM_RSA_PKCS_PSS signs a digest the caller already made, so its data has no running
    // hash to offer.
    if (pss == nullptr || data->mechanism == CKM_RSA_PKCS_PSS)
        return nullptr;
    *hashId = pss->hashId;
    return &pss->hash;
}
