/*
 * Keeps an object's attributes in a fixed array of pointers, indexed by the slot number that
 * P11_attrObjSlotOf derives from the attribute type. Setting, peeking and comparing refuse a type
 * without a slot with CKR_ATTRIBUTE_TYPE_INVALID. Getting hands such a type to
 * P11StoredAttribute_get as an empty slot. Each slot's stored copy is made and released through
 * the P11StoredAttribute functions. Enumeration walks the slots with a cursor that the caller
 * keeps between calls, starting at zero.
 */
#include "pkcs11/framework/P11AttrObj.h"

#include <new>

#include "pkcs11/framework/P11StoredAttribute.h"

namespace {
// With N slots, returning slot N-1 leaves the cursor at N. The next call finds nothing and moves
// it to N+1, so a finished walk is told apart from one that has just returned the last slot.
constexpr CK_ULONG kEnumEnd = kP11AttrObjSlotCount + 1;
}

CK_RV P11AttrObj_construct(P11AttrObj** store)
{
    *store = new (std::nothrow) P11AttrObj;
    // The nothrow new yields null on failure, which becomes CKR_HOST_MEMORY and leaves *store
    // null.
    return *store ? CKR_OK : CKR_HOST_MEMORY;
}

CK_RV P11AttrObj_destruct(P11AttrObj** store)
{
    // A null store succeeds, and the pointer is nulled after deletion, so a second destruct on the
    // same pointer is harmless.
    if (*store == nullptr)
        return CKR_OK;
    // Every slot is released before the holder itself is deleted.
    for (CK_ATTRIBUTE*& slot : (*store)->attributeSlots)
        P11StoredAttribute_free(&slot);
    delete *store;
    *store = nullptr;
    return CKR_OK;
}

CK_RV P11AttrObj_setAttribute(P11AttrObj* store, CK_ATTRIBUTE* attribute)
{
    const int slot = P11_attrObjSlotOf(attribute->type);
    if (slot == kP11NoSlot)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    bool created = false;
    // The created flag reports a slot that was empty before, so replacing an existing value leaves
    // the count unchanged.
    const CK_RV rv = P11StoredAttribute_store(&store->attributeSlots[slot], attribute, &created);
    if (created)
        ++store->count;
    return rv;
}

CK_RV P11AttrObj_getAttribute(P11AttrObj* store, CK_ATTRIBUTE* attribute)
{
    const int slot = P11_attrObjSlotOf(attribute->type);
    // A type without a slot is passed as a null stored attribute, leaving the result to
    // P11StoredAttribute_get.
    return P11StoredAttribute_get(slot == kP11NoSlot ? nullptr : store->attributeSlots[slot], attribute);
}

CK_RV P11AttrObj_peekAttribute(P11AttrObj* store, CK_ATTRIBUTE_TYPE type, CK_ATTRIBUTE** stored)
{
    // The output is cleared first, so the caller sees null both on error and for an empty slot.
    const int slot = P11_attrObjSlotOf(type);
    *stored = nullptr;
    if (slot == kP11NoSlot)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    *stored = store->attributeSlots[slot];
    return CKR_OK;
}

CK_RV P11AttrObj_compare(P11AttrObj* store, CK_ATTRIBUTE* attribute, CK_BBOOL* equal)
{
    const int slot = P11_attrObjSlotOf(attribute->type);
    *equal = CK_FALSE;
    if (slot == kP11NoSlot)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    *equal = P11StoredAttribute_equals(store->attributeSlots[slot], attribute) ? CK_TRUE : CK_FALSE;
    return CKR_OK;
}

CK_RV P11AttrObj_copy(P11AttrObj* source, P11AttrObj* target)
{
    for (int slot = 0; slot < kP11AttrObjSlotCount; ++slot) {
        // A slot empty in the source is emptied in the target, so the target mirrors the source
        // slot by slot.
        if (source->attributeSlots[slot] == nullptr) {
            P11StoredAttribute_free(&target->attributeSlots[slot]);
            continue;
        }
        bool created = false;
        const CK_RV rv = P11StoredAttribute_store(&target->attributeSlots[slot], source->attributeSlots[slot], &created);
        // This returns at once; earlier slots already hold the source's values and the target's
        // count is left as it was.
        if (rv != CKR_OK)
            return rv;
    }
    target->count = source->count;
    return CKR_OK;
}

CK_RV P11AttrObj_enumAttributes(P11AttrObj* store, CK_ULONG* cursor, CK_ATTRIBUTE** attribute)
{
    *attribute = nullptr;
    for (CK_ULONG slot = *cursor; slot < kP11AttrObjSlotCount; ++slot) {
        if (store->attributeSlots[slot] != nullptr) {
            *attribute = store->attributeSlots[slot];
            *cursor = slot + 1;
            return CKR_OK;
        }
    }
    // A cursor already beyond kEnumEnd is left as it is.
    if (*cursor < kEnumEnd)
        *cursor = kEnumEnd;
    return CKR_OK;
}

CK_RV P11AttrObj_getAttributeCount(P11AttrObj* store, CK_ULONG* count)
{
    *count = store->count;
    return CKR_OK;
}

CK_RV P11AttrObj_setValue(P11AttrObj* store, CK_ATTRIBUTE_TYPE type, const void* bytes, CK_ULONG length)
{
    // The attribute lives on the stack only for this call; the const_cast is needed because pValue
    // is not const.
    CK_ATTRIBUTE attribute{type, const_cast<void*>(bytes), length};
    return P11AttrObj_setAttribute(store, &attribute);
}

CK_RV P11AttrObj_setUlongValue(P11AttrObj* store, CK_ATTRIBUTE_TYPE type, CK_ULONG value)
{
    // The value is stored as its own bytes, sizeof(CK_ULONG) of them; the bool setter below stores
    // one CK_BBOOL the same way.
    return P11AttrObj_setValue(store, type, &value, sizeof value);
}

CK_RV P11AttrObj_setBoolValue(P11AttrObj* store, CK_ATTRIBUTE_TYPE type, CK_BBOOL value)
{
    return P11AttrObj_setValue(store, type, &value, sizeof value);
}
