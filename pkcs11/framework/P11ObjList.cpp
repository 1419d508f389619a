/*
 * Keeps objects in insertion order, with a handle index beside the list for fast lookups and a
 * mark on each entry for the store refresh. Each entry is either indexed under the handle it had
 * when added or counted in `unindexed`, and add and unindex keep the two in step. During a
 * refresh, a rebuilt object that matches a listed one by class and CKA_ID is merged into it, so
 * the listed object keeps its handle. Unmarked entries are popped one by one through a resumable
 * iterator.
 */
#include "pkcs11/framework/P11ObjList.h"

#include <new>

#include "pkcs11/framework/P11AttributeSchema.h"
#include "pkcs11/framework/P11FindContext.h"
#include "pkcs11/framework/P11HostMemory.h"
#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11StoredAttribute.h"

namespace {

// Both objects hold a CKA_ID of the same length and bytes.
bool sameId(P11Obj* listed, P11Obj* obj)
{
    CK_ATTRIBUTE* listedId = nullptr;
    CK_ATTRIBUTE* objId = nullptr;
    // An object with no CKA_ID matches nothing, not even another object that also lacks one.
    if (P11Obj_peekAttribute(listed, CKA_ID, &listedId) != CKR_OK || listedId == nullptr)
        return false;
    if (P11Obj_peekAttribute(obj, CKA_ID, &objId) != CKR_OK || objId == nullptr)
        return false;
    return P11StoredAttribute_equals(listedId, objId);
}

// Every attribute type that either class can hold has the same presence and value in both objects.
bool sameAttributes(P11Obj* listed, P11Obj* obj)
{
    for (int slot = 0; slot < kP11AttrObjSlotCount; ++slot) {
        const CK_ATTRIBUTE_TYPE type = P11_attrObjSlotType(slot);
        CK_ATTRIBUTE* a = nullptr;
        CK_ATTRIBUTE* b = nullptr;
        // The peek results are compared as well, so a type that one class can hold and the other
        // cannot counts as a difference. Two absent values count as equal.
        if (P11Obj_peekAttribute(listed, type, &a) != P11Obj_peekAttribute(obj, type, &b))
            return false;
        if ((a == nullptr) != (b == nullptr) || (a && !P11StoredAttribute_equals(a, b)))
            return false;
    }
    return true;
}

// Copies obj's attributes into the listed object. An unchanged object is left alone, so a refresh does not
// wait for an operation running on it; a changed one is written under its operation lock (the operation
// ends first) and its attribute lock (readers see either the old or the new attributes).
CK_RV mergeInto(P11Obj* listed, P11Obj* obj)
{
    P11Mutex attrCookie = nullptr;
    CK_RV rv = P11Obj_lockAttributes(listed, &attrCookie);
    if (rv != CKR_OK)
        return rv;
    // The comparison needs only the attribute lock. That lock is released before the operation
    // lock is taken, which keeps the order of operation lock first, then attribute lock.
    const bool unchanged = sameAttributes(listed, obj);
    P11Obj_unlockAttributes(listed, &attrCookie);
    if (unchanged)
        return CKR_OK;
    P11Mutex opCookie = nullptr;
    rv = P11Obj_lock(listed, &opCookie);
    if (rv == CKR_OK)
        rv = P11Obj_lockAttributes(listed, &attrCookie);
    if (rv == CKR_OK)
        rv = obj->clazz->copy ? obj->clazz->copy(obj, listed) : CKR_FUNCTION_NOT_SUPPORTED;
    P11Obj_unlockAttributes(listed, &attrCookie);
    P11Obj_unlock(listed, &opCookie);
    return rv;
}

// Drops the object from the handle index, or from the count of objects the index lacks.
void unindex(P11ObjList* list, P11Obj* obj)
{
    // An entry counts as indexed only if the map holds this very pointer under its current handle.
    // For example, an object added with handle 0 was counted in `unindexed`; if it later got
    // handle 7, which maps to some other object or to nothing, the count drops instead, and the
    // other object's index entry stays.
    const auto found = list->byHandle.find(obj->handle);
    if (found != list->byHandle.end() && found->second == obj)
        list->byHandle.erase(found);
    else
        --list->unindexed;
}

} // namespace

CK_RV P11ObjList_construct(P11ObjList** list)
{
    *list = new (std::nothrow) P11ObjList;
    return *list ? CKR_OK : CKR_HOST_MEMORY;
}

CK_RV P11ObjList_destruct(P11ObjList** list)
{
    if (list != nullptr) {
        // Only the list is deleted; its objects are not destroyed.
        delete *list;
        *list = nullptr;
    }
    return CKR_OK;
}

CK_RV P11ObjList_add(P11ObjList* list, P11Obj* obj)
{
    const CK_RV rv = P11_hostMemoryOnFailure([&] {
        // The entry goes in first. If indexing then throws, the entry is popped again before the
        // exception is rethrown, so a failed add leaves the entries, the index and the count as
        // they were.
        list->entries.push_back({obj, CK_FALSE});
        try {
            if (obj->handle != 0)
                list->byHandle[obj->handle] = obj;
            else
                ++list->unindexed;
        } catch (...) {
            list->entries.pop_back(); // listed exactly when indexed or counted
            throw;
        }
    });
    // `changed` is set only when the add succeeded.
    if (rv == CKR_OK)
        list->changed = CK_TRUE;
    return rv;
}

CK_RV P11ObjList_remove(P11ObjList* list, P11Obj* obj)
{
    // Objects are matched by pointer, and one that is not listed gives CKR_GENERAL_ERROR.
    for (auto it = list->entries.begin(); it != list->entries.end(); ++it) {
        if (it->obj == obj) {
            unindex(list, obj);
            list->entries.erase(it);
            list->changed = CK_TRUE;
            return CKR_OK;
        }
    }
    return CKR_GENERAL_ERROR;
}

CK_RV P11ObjList_popObject(P11ObjList* list, P11Obj** obj)
{
    *obj = nullptr;
    // An empty list gives CKR_OK with a null object, which is the signal
    // P11ObjList_destroyAllObjects loops on.
    if (list->entries.empty())
        return CKR_OK;
    *obj = list->entries.front().obj;
    unindex(list, *obj);
    list->entries.pop_front();
    list->changed = CK_TRUE;
    return CKR_OK;
}

CK_RV P11ObjList_destroyAllObjects(P11ObjList* list)
{
    P11Obj* obj = nullptr;
    while (P11ObjList_popObject(list, &obj) == CKR_OK && obj != nullptr) {
        // A failed destruct stops the loop, and the objects still listed stay listed.
        const CK_RV rv = P11Obj_destruct(&obj);
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

CK_RV P11ObjList_findObjectHandle(P11ObjList* list, CK_OBJECT_HANDLE handle, P11Obj** obj)
{
    *obj = nullptr;
    const auto indexed = list->byHandle.find(handle);
    // A hit counts only if the object still carries that handle. The walk runs only while some
    // object is unindexed, and a handle found nowhere gives CKR_OK with a null object.
    if (indexed != list->byHandle.end() && indexed->second->handle == handle) {
        *obj = indexed->second;
        return CKR_OK;
    }
    if (list->unindexed == 0)
        return CKR_OK;
    for (const P11ObjListEntry& entry : list->entries) {
        if (entry.obj->handle == handle) {
            *obj = entry.obj;
            break;
        }
    }
    return CKR_OK;
}

CK_RV P11ObjList_findObjects(P11ObjList* list, P11FindContext* context)
{
    for (const P11ObjListEntry& entry : list->entries) {
        // The first error from the find context ends the scan.
        const CK_RV rv = P11FindContext_checkObject(context, entry.obj);
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

CK_RV P11ObjList_contains(P11ObjList* list, P11Obj* obj, CK_BBOOL* contained)
{
    *contained = CK_FALSE;
    for (const P11ObjListEntry& entry : list->entries)
        if (entry.obj == obj)
            *contained = CK_TRUE;
    return CKR_OK;
}

CK_RV P11ObjList_count(P11ObjList* list, CK_ULONG* count)
{
    *count = list->entries.size();
    return CKR_OK;
}

CK_RV P11ObjList_clearMarks(P11ObjList* list)
{
    // Clearing the marks does not set `changed`.
    for (P11ObjListEntry& entry : list->entries)
        entry.mark = CK_FALSE;
    return CKR_OK;
}

CK_RV P11ObjList_addOrReplaceAndMark(P11ObjList* list, P11Obj* obj, CK_BBOOL* isNew)
{
    // `changed` is set even when the object turns out to be listed already.
    list->changed = CK_TRUE;
    for (P11ObjListEntry& entry : list->entries) {
        // A pointer that is already listed is only marked, and it stays alive.
        if (entry.obj == obj) {
            entry.mark = CK_TRUE;
            *isNew = CK_FALSE;
            return CKR_OK;
        }
        if (entry.obj->clazz == obj->clazz && sameId(entry.obj, obj)) {
            // The listed object keeps its handle; the newcomer, which no other thread can reach, goes.
            CK_RV rv = mergeInto(entry.obj, obj);
            // If the merge fails, the newcomer is not destroyed and the entry is not marked.
            if (rv == CKR_OK)
                rv = P11Obj_destruct(&obj);
            if (rv != CKR_OK)
                return rv;
            // Once merged, obj has been destroyed, so a caller that sees isNew false must not use
            // obj unless it was the listed pointer itself.
            entry.mark = CK_TRUE;
            *isNew = CK_FALSE;
            return CKR_OK;
        }
    }
    const CK_RV rv = P11ObjList_add(list, obj);
    if (rv != CKR_OK)
        return rv;
    // P11ObjList_add appends, so the new entry is the last one.
    list->entries.back().mark = CK_TRUE;
    *isNew = CK_TRUE;
    return CKR_OK;
}

CK_RV P11ObjList_popUnmarkedObject(P11ObjList* list, P11ObjListIterator* iterator, P11Obj** obj)
{
    *obj = nullptr;
    // A fresh iterator starts at the front. Otherwise the scan resumes where the last erase
    // stopped, so entries before it are not scanned again.
    auto it = iterator->started ? iterator->next : list->entries.begin();
    for (; it != list->entries.end(); ++it) {
        if (!it->mark) {
            *obj = it->obj;
            unindex(list, *obj);
            // erase returns the entry after the removed one, and the next call resumes there;
            // other std::list iterators stay valid.
            iterator->next = list->entries.erase(it);
            iterator->started = true;
            list->changed = CK_TRUE;
            return CKR_OK;
        }
    }
    // When no unmarked entry is left, the iterator stays at the end and later calls return a null
    // object.
    iterator->next = list->entries.end();
    iterator->started = true;
    return CKR_OK;
}
