#pragma once
// The token's open sessions in the order of opening. Guarded by the token lock.
#include <list>

#include "pkcs11/framework/P11Types.h"

struct P11SessionList {
    std::list<P11Session*> sessions;
};

// An enumeration cursor; a value-initialised one starts at the front.
struct P11SessionListIterator {
    bool started = false;
    std::list<P11Session*>::iterator next;
};

CK_RV P11SessionList_construct(P11SessionList** list);
CK_RV P11SessionList_destruct(P11SessionList** list);
CK_RV P11SessionList_add(P11SessionList* list, P11Session* session);
CK_RV P11SessionList_remove(P11SessionList* list, P11Session* session);
P11Session* P11SessionList_pop(P11SessionList* list);
P11Session* P11SessionList_find(P11SessionList* list, CK_SESSION_HANDLE handle);
P11Session* P11SessionList_enumerate(P11SessionList* list, P11SessionListIterator* iterator);
CK_ULONG P11SessionList_count(P11SessionList* list);
