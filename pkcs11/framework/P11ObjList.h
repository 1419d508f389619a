#pragma once
// A list of objects with a mark per entry and a changed flag. The list does not own its objects, except
// that P11ObjList_destroyAllObjects destroys them and P11ObjList_addOrReplaceAndMark destroys a newcomer it
// merges into an object already listed.
#include <list>
#include <unordered_map>

#include "pkcs11/framework/P11Types.h"

struct P11ObjListEntry {
    P11Obj* obj;
    CK_BBOOL mark;
};

struct P11ObjList {
    std::list<P11ObjListEntry> entries;
    CK_BBOOL changed = CK_FALSE;
    // The objects that had their handle when they were added, by handle: a lookup in a token of many
    // objects does not walk the list. An object whose handle is set later is found by the walk, which a
    // lookup takes only while the list holds such objects (`unindexed` counts them).
    std::unordered_map<CK_OBJECT_HANDLE, P11Obj*> byHandle;
    std::size_t unindexed = 0;
};

// Where P11ObjList_popUnmarkedObject goes on; a value-initialised iterator starts at the front.
struct P11ObjListIterator {
    bool started = false;
    std::list<P11ObjListEntry>::iterator next;
};

CK_RV P11ObjList_construct(P11ObjList** list);
CK_RV P11ObjList_destruct(P11ObjList** list);
CK_RV P11ObjList_add(P11ObjList* list, P11Obj* obj);
CK_RV P11ObjList_remove(P11ObjList* list, P11Obj* obj);
CK_RV P11ObjList_popObject(P11ObjList* list, P11Obj** obj);
CK_RV P11ObjList_destroyAllObjects(P11ObjList* list);
CK_RV P11ObjList_findObjectHandle(P11ObjList* list, CK_OBJECT_HANDLE handle, P11Obj** obj);
CK_RV P11ObjList_findObjects(P11ObjList* list, P11FindContext* context);
CK_RV P11ObjList_contains(P11ObjList* list, P11Obj* obj, CK_BBOOL* contained);
CK_RV P11ObjList_count(P11ObjList* list, CK_ULONG* count);
CK_RV P11ObjList_clearMarks(P11ObjList* list);
// The token database's refresh: clear the marks, add or replace every object made from the store, then pop
// and destroy every unmarked object.
CK_RV P11ObjList_addOrReplaceAndMark(P11ObjList* list, P11Obj* obj, CK_BBOOL* isNew);
CK_RV P11ObjList_popUnmarkedObject(P11ObjList* list, P11ObjListIterator* iterator, P11Obj** obj);
