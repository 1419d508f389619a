/*
 * Holds a token's sessions in opening order as a std::list of borrowed pointers. Destruct deletes
 * the list but no session. Add appends, pop takes the oldest, and enumerate walks the list with a
 * caller-held cursor.
 */
#include "pkcs11/framework/P11SessionList.h"

#include <algorithm>
#include <new>

#include "pkcs11/framework/P11HostMemory.h"
#include "pkcs11/framework/P11Session.h"

CK_RV P11SessionList_construct(P11SessionList** list)
{
    *list = new (std::nothrow) P11SessionList;
    return *list ? CKR_OK : CKR_HOST_MEMORY;
}

CK_RV P11SessionList_destruct(P11SessionList** list)
{
    delete *list;
    *list = nullptr;
    return CKR_OK;
}

CK_RV P11SessionList_add(P11SessionList* list, P11Session* session)
{
    return P11_hostMemoryOnFailure([&] { list->sessions.push_back(session); });
}

CK_RV P11SessionList_remove(P11SessionList* list, P11Session* session)
{
    const auto it = std::find(list->sessions.begin(), list->sessions.end(), session);
    // A pointer that is not in the list gives CKR_GENERAL_ERROR, and only its first occurrence is
    // erased.
    if (it == list->sessions.end())
        return CKR_GENERAL_ERROR;
    list->sessions.erase(it);
    return CKR_OK;
}

P11Session* P11SessionList_pop(P11SessionList* list)
{
    if (list->sessions.empty())
        return nullptr;
    P11Session* session = list->sessions.front();
    list->sessions.pop_front();
    return session;
}

P11Session* P11SessionList_find(P11SessionList* list, CK_SESSION_HANDLE handle)
{
    for (P11Session* session : list->sessions)
        if (session->handle == handle)
            return session;
    return nullptr;
}

P11Session* P11SessionList_enumerate(P11SessionList* list, P11SessionListIterator* iterator)
{
    // The cursor binds to the list on first use. Each call returns the current session and
    // advances, and once the cursor is at the end every call returns null.
    if (!iterator->started) {
        iterator->next = list->sessions.begin();
        iterator->started = true;
    }
    return iterator->next == list->sessions.end() ? nullptr : *iterator->next++;
}

CK_ULONG P11SessionList_count(P11SessionList* list)
{
    return list->sessions.size();
}
