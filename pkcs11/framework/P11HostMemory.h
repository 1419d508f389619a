#pragma once
// Allocation failures inside the framework become CKR_HOST_MEMORY where they happen, so no exception
// leaves a framework function.
#include <new>

#include "pkcs11/framework/pkcs11.h"

// Runs `allocate` (a growth of a standard container, say): CKR_OK, or CKR_HOST_MEMORY when it ran out of
// memory, in which case the container is as it was.
template <typename Allocate>
CK_RV P11_hostMemoryOnFailure(Allocate&& allocate)
{
    try {
        allocate();
    } catch (const std::bad_alloc&) {
        return CKR_HOST_MEMORY;
    }
    return CKR_OK;
}
