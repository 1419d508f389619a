/*
 * Builds the in-memory object class: a class table routes attribute storage to the functions below
 * and every key operation to the software mechanism table. Attributes live in a fixed array of
 * slots indexed by P11_softwareSlotOf. The count field tracks how many slots are occupied so that
 * getAttributeCount needs no scan. Construction sets up the shared header with the class table and
 * an optional token. Destruction finalises that header before it frees any slot.
 */
#include "pkcs11/framework/P11Obj_SW.h"

#include <new>

#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11StoredAttribute.h"
#include "pkcs11/framework/mechanisms/P11Mechanism.h"

namespace {

// The cursor value that marks an exhausted enumeration. It is one past the largest cursor a hit
// can leave, which is the slot count after the last slot is returned, so "finished" never looks
// like "just returned the last slot".
constexpr CK_ULONG kEnumEnd = kP11SoftwareSlotCount + 1;

// The key operations run through the class's mechanism table (mechanisms/): each slot hands its arguments
// to the table's dispatcher.
#define SW_KEY_OPERATION(name)                                                                            \
    [](auto... args) { return P11Mechanism_##name(P11Mechanisms_software(), args...); }
// Encryption, decryption, wrapping, unwrapping and derivation ask the key's permission flag first: a key that
// may not do the operation is refused for that, whatever the mechanism, its parameter or the key's type.
#define SW_PERMITTED_KEY_OPERATION(name, flag)                                                            \
    [](P11Obj* key, auto... args) {                                                                       \
        const CK_RV rv = permitted(key, flag);                                                            \
        return rv != CKR_OK ? rv : P11Mechanism_##name(P11Mechanisms_software(), key, args...);           \
    }

// A key without the flag (a public key has no CKA_DECRYPT) is of the wrong class for the operation, which the
// mechanism's own checks answer with CKR_KEY_TYPE_INCONSISTENT.
CK_RV permitted(P11Obj* key, CK_ATTRIBUTE_TYPE flag)
{
    CK_BBOOL value = CK_FALSE;
    const CK_RV rv = P11Obj_getBoolValue(key, flag, &value);
    // CKR_TEMPLATE_INCOMPLETE means the key has no such attribute at all, so the call goes on to
    // the mechanism; any other lookup error is returned unchanged.
    if (rv == CKR_TEMPLATE_INCOMPLETE)
        return CKR_OK;
    if (rv != CKR_OK)
        return rv;
    return value ? CKR_OK : CKR_KEY_FUNCTION_NOT_PERMITTED;
}

// The table is built once by an immediately invoked lambda; entries it does not set stay null from
// value-initialisation. Signing and verifying use the plain dispatch, so no permission flag gates
// them here.
const P11ObjClass P11SWObj_clazz = [] {
    P11ObjClass c{};
    c.name = "P11Obj_SW";
    c.destruct = P11Obj_SW_destruct;
    c.setAttribute = P11Obj_SW_setAttribute;
    c.getAttribute = P11Obj_SW_getAttribute;
    c.peekAttribute = P11Obj_SW_peekAttribute;
    c.copy = P11Obj_SW_copy;
    c.compare = P11Obj_SW_compare;
    c.enumAttributes = P11Obj_SW_enumAttributes;
    c.getAttributeCount = P11Obj_SW_getAttributeCount;
    c.generateKey = SW_KEY_OPERATION(generateKey);
    c.generateKeyPair = SW_KEY_OPERATION(generateKeyPair);
    c.encryptInit = SW_PERMITTED_KEY_OPERATION(encryptInit, CKA_ENCRYPT);
    c.encrypt = SW_KEY_OPERATION(encrypt);
    c.encryptUpdate = SW_KEY_OPERATION(encryptUpdate);
    c.encryptFinal = SW_KEY_OPERATION(encryptFinal);
    c.decryptInit = SW_PERMITTED_KEY_OPERATION(decryptInit, CKA_DECRYPT);
    c.decrypt = SW_KEY_OPERATION(decrypt);
    c.decryptUpdate = SW_KEY_OPERATION(decryptUpdate);
    c.decryptFinal = SW_KEY_OPERATION(decryptFinal);
    c.signInit = SW_KEY_OPERATION(signInit);
    c.sign = SW_KEY_OPERATION(sign);
    c.signUpdate = SW_KEY_OPERATION(signUpdate);
    c.signFinal = SW_KEY_OPERATION(signFinal);
    c.signRecoverInit = SW_KEY_OPERATION(signRecoverInit);
    c.signRecover = SW_KEY_OPERATION(signRecover);
    c.verifyInit = SW_KEY_OPERATION(verifyInit);
    c.verify = SW_KEY_OPERATION(verify);
    c.verifyUpdate = SW_KEY_OPERATION(verifyUpdate);
    c.verifyFinal = SW_KEY_OPERATION(verifyFinal);
    c.verifyRecoverInit = SW_KEY_OPERATION(verifyRecoverInit);
    c.verifyRecover = SW_KEY_OPERATION(verifyRecover);
    c.deriveKey = SW_PERMITTED_KEY_OPERATION(deriveKey, CKA_DERIVE);
    c.wrapKey = SW_PERMITTED_KEY_OPERATION(wrapKey, CKA_WRAP);
    c.unwrapKey = SW_PERMITTED_KEY_OPERATION(unwrapKey, CKA_UNWRAP);
    return c;
}();
#undef SW_KEY_OPERATION
#undef SW_PERMITTED_KEY_OPERATION

// Unchecked downcast: every caller must pass an object built by P11Obj_SW_token_construct.
P11Obj_SW* sw(P11Obj* obj) { return static_cast<P11Obj_SW*>(obj); }

// Returns the address of the slot that holds the type, or null for a type with no slot; callers
// turn null into CKR_ATTRIBUTE_TYPE_INVALID, except getAttribute, which passes it on.
CK_ATTRIBUTE** slotOf(P11Obj* obj, CK_ATTRIBUTE_TYPE type)
{
    const int slot = P11_softwareSlotOf(type);
    return slot == kP11NoSlot ? nullptr : &sw(obj)->attributeSlots[slot];
}

} // namespace

const P11ObjClass* P11SWObj_GetClass() { return &P11SWObj_clazz; }

// *obj is cleared before any work, so the caller sees null on every failure. If header
// initialisation fails, the new object is deleted before its error is returned.
CK_RV P11Obj_SW_token_construct(P11Obj** obj, P11Token* token)
{
    if (obj == nullptr)
        return CKR_ARGUMENTS_BAD;
    *obj = nullptr;
    auto* made = new (std::nothrow) P11Obj_SW;
    if (made == nullptr)
        return CKR_HOST_MEMORY;
    const CK_RV rv = P11Obj_initHeader(made, &P11SWObj_clazz, token);
    if (rv != CKR_OK) {
        delete made;
        return rv;
    }
    *obj = made;
    return CKR_OK;
}

CK_RV P11Obj_SW_construct(P11Obj** obj)
{
    return P11Obj_SW_token_construct(obj, nullptr);
}

// A null handle or null object is accepted as done. If finalising the header fails, the slots are
// not freed and *obj keeps its value.
CK_RV P11Obj_SW_destruct(P11Obj** obj)
{
    if (obj == nullptr || *obj == nullptr)
        return CKR_OK;
    const CK_RV rv = P11Obj_finiHeader(*obj);
    if (rv != CKR_OK)
        return rv;
    for (CK_ATTRIBUTE*& slot : sw(*obj)->attributeSlots)
        P11StoredAttribute_free(&slot);
    delete sw(*obj);
    *obj = nullptr;
    return CKR_OK;
}

// The count rises only when the store reports that it filled an empty slot; replacing a stored
// value leaves the count as it was.
CK_RV P11Obj_SW_setAttribute(P11Obj* obj, CK_ATTRIBUTE* attribute)
{
    if (attribute == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_ATTRIBUTE** slot = slotOf(obj, attribute->type);
    if (slot == nullptr)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    bool created = false;
    const CK_RV rv = P11StoredAttribute_store(slot, attribute, &created);
    if (created)
        ++sw(obj)->count;
    return rv;
}

// A type with no slot reaches P11StoredAttribute_get as a null stored attribute, so that function
// decides the result.
CK_RV P11Obj_SW_getAttribute(P11Obj* obj, CK_ATTRIBUTE* attribute)
{
    if (attribute == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_ATTRIBUTE** slot = slotOf(obj, attribute->type);
    return P11StoredAttribute_get(slot ? *slot : nullptr, attribute);
}

// Gives the stored attribute itself, not a copy, in the object's own storage, which destruct
// frees. An empty slot yields null with CKR_OK; a type with no slot yields null with
// CKR_ATTRIBUTE_TYPE_INVALID.
CK_RV P11Obj_SW_peekAttribute(P11Obj* obj, CK_ATTRIBUTE_TYPE type, CK_ATTRIBUTE** stored)
{
    if (stored == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_ATTRIBUTE** slot = slotOf(obj, type);
    *stored = slot ? *slot : nullptr;
    return slot ? CKR_OK : CKR_ATTRIBUTE_TYPE_INVALID;
}

// Makes the target's slots mirror the source slot by slot, freeing target slots that the source
// leaves empty. A failing store returns at once, with the earlier slots already copied and the
// target's count not yet updated.
CK_RV P11Obj_SW_copy(P11Obj* source, P11Obj* target)
{
    if (target == nullptr)
        return CKR_ARGUMENTS_BAD;
    for (int i = 0; i < kP11SoftwareSlotCount; ++i) {
        CK_ATTRIBUTE*& to = sw(target)->attributeSlots[i];
        if (sw(source)->attributeSlots[i] == nullptr) {
            P11StoredAttribute_free(&to);
            continue;
        }
        bool created = false;
        const CK_RV rv = P11StoredAttribute_store(&to, sw(source)->attributeSlots[i], &created);
        if (rv != CKR_OK)
            return rv;
    }
    sw(target)->count = sw(source)->count;
    return CKR_OK;
}

// *equal stays CK_FALSE on every error return.
CK_RV P11Obj_SW_compare(P11Obj* obj, CK_ATTRIBUTE* attribute, CK_BBOOL* equal)
{
    if (attribute == nullptr || equal == nullptr)
        return CKR_ARGUMENTS_BAD;
    *equal = CK_FALSE;
    CK_ATTRIBUTE** slot = slotOf(obj, attribute->type);
    if (slot == nullptr)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    *equal = P11StoredAttribute_equals(*slot, attribute) ? CK_TRUE : CK_FALSE;
    return CKR_OK;
}

// *cursor is the next slot index to examine; start it at 0. Each call returns the next occupied
// slot in slot order. The end shows as CKR_OK with a null attribute. For example, with only slots
// 3 and 7 filled, the calls return slot 3 (cursor 4), then slot 7 (cursor 8), then null (cursor
// kEnumEnd).
CK_RV P11Obj_SW_enumAttributes(P11Obj* obj, CK_ULONG* cursor, CK_ATTRIBUTE** attribute)
{
    if (cursor == nullptr || attribute == nullptr)
        return CKR_ARGUMENTS_BAD;
    *attribute = nullptr;
    for (CK_ULONG i = *cursor; i < kP11SoftwareSlotCount; ++i) {
        if (sw(obj)->attributeSlots[i] != nullptr) {
            *attribute = sw(obj)->attributeSlots[i];
            *cursor = i + 1;
            return CKR_OK;
        }
    }
    // A cursor already past kEnumEnd is left as it is.
    if (*cursor < kEnumEnd)
        *cursor = kEnumEnd;
    return CKR_OK;
}

CK_RV P11Obj_SW_getAttributeCount(P11Obj* obj, CK_ULONG* count)
{
    if (count == nullptr)
        return CKR_ARGUMENTS_BAD;
    *count = sw(obj)->count;
    return CKR_OK;
}
