/*
 * Reads and writes an object's attributes as typed values: booleans, unsigned longs, raw bytes,
 * key values and big numbers. Every read starts in peekPresent, which turns an absent attribute
 * into a return code the caller chooses, and the fixed-size readers add an exact length check
 * through peekSized. Every write ends in P11Obj_setAttribute, through P11Obj_setValue. The
 * key-value helpers first work out the key's length from CKA_KEY_TYPE and CKA_VALUE_LEN, then
 * store that many of the given bytes as CKA_VALUE.
 */
#include "pkcs11/framework/P11ObjAttributes.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <string.h>

#include "pkcs11/framework/P11Obj.h"

namespace {

// P11Obj_peekAttribute's own error is passed on. A call that succeeds but finds no attribute (a
// null *stored) gives absentCode, so each caller picks its own code for a missing attribute.
CK_RV peekPresent(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ATTRIBUTE** stored, CK_RV absentCode)
{
    const CK_RV rv = P11Obj_peekAttribute(obj, type, stored);
    if (rv != CKR_OK)
        return rv;
    return *stored ? CKR_OK : absentCode;
}

// The attribute's stored value, which must be present and exactly `size` bytes long.
CK_RV peekSized(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ULONG size, CK_ATTRIBUTE** stored)
{
    const CK_RV rv = peekPresent(obj, type, stored, CKR_TEMPLATE_INCOMPLETE);
    if (rv != CKR_OK)
        return rv;
    // A stored size other than `size` is rejected before any read, for example a 4-byte value
    // asked for as a one-byte CK_BBOOL.
    return (*stored)->ulValueLen == size ? CKR_OK : CKR_ATTRIBUTE_VALUE_INVALID;
}

// Value lengths of the key types whose keys have a fixed size (PKCS#11 v2.20 section 12).
CK_ULONG fixedKeyLength(CK_KEY_TYPE keyType)
{
    switch (keyType) {
    case CKK_DES:
    case CKK_CDMF:
        return 8;
    case CKK_DES2:
    case CKK_IDEA:
    case CKK_SKIPJACK:
        return 16;
    case CKK_DES3:
        return 24;
    case CKK_BATON:
    case CKK_JUNIPER:
        return 40;
    default:
        // Zero means the key type has no fixed length. P11Obj_getKeyValueLength tests the result
        // as a condition and then falls back to CKA_VALUE_LEN.
        return 0;
    }
}

} // namespace

CK_RV P11Obj_getBoolValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_BBOOL* value)
{
    CK_ATTRIBUTE* stored = nullptr;
    const CK_RV rv = peekSized(obj, type, sizeof(CK_BBOOL), &stored);
    if (rv != CKR_OK)
        return rv;
    const CK_BBOOL b = *static_cast<CK_BBOOL*>(stored->pValue);
    // Only the two canonical values pass: a stored byte of 0x02 is nonzero but is rejected rather
    // than read as true.
    if (b != CK_FALSE && b != CK_TRUE)
        return CKR_ATTRIBUTE_VALUE_INVALID;
    *value = b;
    return CKR_OK;
}

CK_RV P11Obj_getUlongValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ULONG* value)
{
    CK_ATTRIBUTE* stored = nullptr;
    const CK_RV rv = peekSized(obj, type, sizeof(CK_ULONG), &stored);
    if (rv != CKR_OK)
        return rv;
    // memcpy reads the value without needing pValue to be aligned for CK_ULONG.
    std::memcpy(value, stored->pValue, sizeof(CK_ULONG));
    return CKR_OK;
}

CK_RV P11Obj_getAttributeSize(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ULONG* size)
{
    CK_ATTRIBUTE* stored = nullptr;
    // Unlike the other readers, this one gives CKR_TEMPLATE_INCONSISTENT for a missing attribute,
    // and P11Obj_getBytes passes that code on.
    const CK_RV rv = peekPresent(obj, type, &stored, CKR_TEMPLATE_INCONSISTENT);
    if (rv == CKR_OK)
        *size = stored->ulValueLen;
    return rv;
}

CK_RV P11Obj_getBytes(P11Obj* obj, CK_ATTRIBUTE_TYPE type, std::vector<CK_BYTE>* value)
{
    CK_ULONG size = 0;
    CK_RV rv = P11Obj_getAttributeSize(obj, type, &size);
    if (rv != CKR_OK)
        return rv;
    value->resize(size);
    rv = P11Obj_getValue(obj, type, value->data(), &size);
    // The second resize fits the vector to the length P11Obj_getValue reported, which it sets both
    // on success and on CKR_BUFFER_TOO_SMALL.
    value->resize(size);
    return rv;
}

CK_RV P11Obj_getValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_BYTE* buffer, CK_ULONG* length)
{
    if (length == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_ATTRIBUTE* stored = nullptr;
    const CK_RV rv = peekPresent(obj, type, &stored, CKR_TEMPLATE_INCOMPLETE);
    if (rv != CKR_OK)
        return rv;
    // A null buffer asks only for the length. A buffer smaller than the value is left untouched: a
    // 20-byte value with *length 16 sets *length to 20 and returns CKR_BUFFER_TOO_SMALL.
    if (buffer != nullptr) {
        if (*length < stored->ulValueLen) {
            *length = stored->ulValueLen;
            return CKR_BUFFER_TOO_SMALL;
        }
        // An empty value is not copied, so its pValue is never read.
        if (stored->ulValueLen > 0)
            std::memcpy(buffer, stored->pValue, stored->ulValueLen);
    }
    *length = stored->ulValueLen;
    return CKR_OK;
}

CK_RV P11Obj_setValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, const void* bytes, CK_ULONG length)
{
    CK_ATTRIBUTE attribute{type, const_cast<void*>(bytes), length};
    return P11Obj_setAttribute(obj, &attribute);
}

CK_RV P11Obj_setUlongValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ULONG value)
{
    return P11Obj_setValue(obj, type, &value, sizeof value);
}

CK_RV P11Obj_setBoolValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_BBOOL value)
{
    return P11Obj_setValue(obj, type, &value, sizeof value);
}

CK_RV P11Obj_setAttributesfromTemplate(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    if (templ == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    // The loop stops at the first entry that fails, and the entries before it stay set. A null
    // template is accepted only with a count of zero.
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_RV rv = P11Obj_setAttribute(obj, &templ[i]);
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

CK_RV P11Obj_getKeyValueLength(P11Obj* obj, CK_ULONG* length)
{
    CK_KEY_TYPE keyType = 0;
    CK_RV rv = P11Obj_getUlongValue(obj, CKA_KEY_TYPE, &keyType);
    if (rv != CKR_OK)
        return rv;
    // For example, CKK_DES3 gives 24 whatever CKA_VALUE_LEN holds. Any other key type reads
    // CKA_VALUE_LEN instead, and an AES key without CKA_VALUE_LEN defaults to 16.
    if (const CK_ULONG fixed = fixedKeyLength(keyType)) {
        *length = fixed;
        return CKR_OK;
    }
    rv = P11Obj_getUlongValue(obj, CKA_VALUE_LEN, length);
    if (rv == CKR_TEMPLATE_INCOMPLETE && keyType == CKK_AES) {
        *length = 16;
        return CKR_OK;
    }
    return rv;
}

CK_RV P11Obj_setKeyValue(P11Obj* obj, const CK_BYTE* bytes, CK_ULONG length, CK_BBOOL fromStart)
{
    CK_ULONG keyLength = 0;
    const CK_RV rv = P11Obj_getKeyValueLength(obj, &keyLength);
    if (rv != CKR_OK)
        return rv;
    if (length < keyLength)
        return CKR_TEMPLATE_INCONSISTENT;
    // Exactly keyLength bytes are taken from the front or the back. With 32 bytes given for a
    // 24-byte CKK_DES3 key, fromStart stores bytes 0..23 and otherwise bytes 8..31; fewer bytes
    // than keyLength are rejected above.
    return P11Obj_setValue(obj, CKA_VALUE, fromStart ? bytes : bytes + (length - keyLength), keyLength);
}

CK_RV P11Obj_getAttributeAsDig(P11Obj* obj, CK_ATTRIBUTE_TYPE type, dig* number)
{
    CK_ATTRIBUTE* stored = nullptr;
    const CK_RV rv = peekPresent(obj, type, &stored, CKR_TEMPLATE_INCOMPLETE);
    if (rv != CKR_OK)
        return rv;
    // map_sreadb takes a 32-bit length, so a longer value is refused rather than cut short by the
    // cast.
    if (stored->ulValueLen > std::numeric_limits<uint32_t>::max())
        return CKR_GENERAL_ERROR;
    const map_status status = map_sreadb(MAP_BIG_ENDIAN, static_cast<uint32_t>(stored->ulValueLen),
                                         static_cast<const uint8_t*>(stored->pValue), number);
    return status == MAP_OK ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV P11Obj_getAndAllocAttributeAsDig(P11Obj* obj, CK_ATTRIBUTE_TYPE type, dig** number)
{
    *number = nullptr;
    CK_ULONG length = 0;
    CK_ATTRIBUTE* stored = nullptr;
    CK_RV rv = peekPresent(obj, type, &stored, CKR_TEMPLATE_INCOMPLETE);
    if (rv != CKR_OK)
        return rv;
    length = stored->ulValueLen;
    // The number gets length / 4 + 5 words, for example 69 for a 256-byte value. A size that does
    // not fit uint32_t is reported as out of memory.
    if (length / 4 + 5 > std::numeric_limits<uint32_t>::max())
        return CKR_HOST_MEMORY;
    *number = map_xalloc(static_cast<uint32_t>(length / 4 + 5));
    if (*number == nullptr)
        return CKR_HOST_MEMORY;
    rv = P11Obj_getAttributeAsDig(obj, type, *number);
    // When the read fails, the new number is freed and *number is set back to null, so the caller
    // owns an allocation only on CKR_OK.
    if (rv != CKR_OK) {
        map_xfree(*number);
        *number = nullptr;
    }
    return rv;
}

CK_RV P11Obj_setDigValue(P11Obj* obj, CK_ATTRIBUTE_TYPE type, const dig* number)
{
    // At least one byte is allocated, so the buffer is never zero-sized even when map_log256 gives
    // 0. Only the `written` bytes are stored.
    const std::size_t size = map_log256(number) > 0 ? map_log256(number) : 1;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes)
        return CKR_HOST_MEMORY;
    int written = 0;
    if (map_sprintb(MAP_BIG_ENDIAN, bytes.get(), number, &written, 0) != MAP_OK)
        return CKR_GENERAL_ERROR;
    // The buffer is wiped after P11Obj_setValue returns, whatever it returned.
    const CK_RV rv = P11Obj_setValue(obj, type, bytes.get(), static_cast<CK_ULONG>(written));
    explicit_bzero(bytes.get(), size); // may be a key component
    return rv;
}
