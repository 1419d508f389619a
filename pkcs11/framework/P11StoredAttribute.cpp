/*
 * Keeps attribute records and their value copies on the heap. Store allocates a record or reuses
 * one, get answers length queries and copies values out, equals compares in constant time, and
 * free releases both. Every value dropped here goes through wipeValue, which leaves the record at
 * null and length 0.
 */
#include "pkcs11/framework/P11StoredAttribute.h"

#include "crypto/constant_time.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <string.h>

namespace {

void wipeValue(CK_ATTRIBUTE* attribute)
{
    if (attribute->pValue != nullptr) {
        explicit_bzero(attribute->pValue, attribute->ulValueLen);
        std::free(attribute->pValue);
    }
    attribute->pValue = nullptr;
    attribute->ulValueLen = 0;
}

} // namespace

CK_RV P11StoredAttribute_store(CK_ATTRIBUTE** slot, const CK_ATTRIBUTE* from, bool* created)
{
    *created = false;
    if (from->ulValueLen > 0 && from->pValue == nullptr)
        return CKR_ATTRIBUTE_VALUE_INVALID;
    // The copy is made before the record is touched, so no new record is created when copying
    // fails. A length of 0 leaves copy null.
    void* copy = nullptr;
    if (from->ulValueLen > 0) {
        copy = std::malloc(from->ulValueLen);
        if (copy != nullptr)
            std::memcpy(copy, from->pValue, from->ulValueLen);
    }
    const bool outOfMemory = from->ulValueLen > 0 && copy == nullptr;
    CK_ATTRIBUTE* record = *slot;
    if (record == nullptr) {
        if (outOfMemory)
            return CKR_HOST_MEMORY;
        record = new (std::nothrow) CK_ATTRIBUTE{from->type, nullptr, 0};
        if (record == nullptr) {
            std::free(copy);
            return CKR_HOST_MEMORY;
        }
        *slot = record;
        *created = true;
    }
    wipeValue(record);
    record->type = from->type;
    if (outOfMemory)
        return CKR_HOST_MEMORY;
    record->pValue = copy;
    record->ulValueLen = from->ulValueLen;
    return CKR_OK;
}

void P11StoredAttribute_free(CK_ATTRIBUTE** slot)
{
    if (*slot == nullptr)
        return;
    wipeValue(*slot);
    delete *slot;
    *slot = nullptr;
}

CK_RV P11StoredAttribute_get(const CK_ATTRIBUTE* stored, CK_ATTRIBUTE* out)
{
    if (stored == nullptr) {
        out->ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return CKR_ATTRIBUTE_TYPE_INVALID;
    }
    // A null buffer is a length query: a stored 16-byte value sets out->ulValueLen to 16 and
    // returns CKR_OK.
    if (out->pValue == nullptr) {
        out->ulValueLen = stored->ulValueLen;
        return CKR_OK;
    }
    // An 8-byte buffer for that 16-byte value copies nothing and gets CK_UNAVAILABLE_INFORMATION
    // with CKR_BUFFER_TOO_SMALL.
    if (out->ulValueLen < stored->ulValueLen) {
        out->ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return CKR_BUFFER_TOO_SMALL;
    }
    if (stored->ulValueLen > 0)
        std::memcpy(out->pValue, stored->pValue, stored->ulValueLen);
    out->ulValueLen = stored->ulValueLen;
    return CKR_OK;
}

bool P11StoredAttribute_equals(const CK_ATTRIBUTE* stored, const CK_ATTRIBUTE* other)
{
    // A missing record or a different length is unequal before any byte is read. Two empty values
    // match whatever their pointers.
    if (stored == nullptr || stored->ulValueLen != other->ulValueLen)
        return false;
    if (stored->ulValueLen == 0)
        return true;
    // Stored values may be key material that a template is matched against: compared in constant time.
    return other->pValue != nullptr && ct::bytesEqual(stored->pValue, other->pValue, stored->ulValueLen);
}
