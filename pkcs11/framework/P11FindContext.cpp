/*
 * Builds and hands out the result list of one object search. A context is created and given the
 * caller's template. It then takes candidate objects, either one at a time through the template
 * test or in bulk when they are already known to match. getResults hands the handles out in
 * chunks, and advancing taken makes each handle go out once. leadingClass lets a caller narrow the
 * candidates by the template's leading CKA_CLASS entries.
 */
#include "pkcs11/framework/P11FindContext.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pkcs11/framework/P11HostMemory.h"
#include "pkcs11/framework/P11Obj.h"

CK_RV P11FindContext_construct(P11FindContext** context)
{
    *context = new (std::nothrow) P11FindContext;
    return *context ? CKR_OK : CKR_HOST_MEMORY;
}

// A null context pointer is accepted. Setting *context to null means a second destruct deletes
// nothing.
CK_RV P11FindContext_destruct(P11FindContext** context)
{
    if (context != nullptr) {
        delete *context;
        *context = nullptr;
    }
    return CKR_OK;
}

CK_RV P11FindContext_setFindTemplate(P11FindContext* context, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    // A null template with a zero count is accepted as an empty template.
    if (templ == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    context->templ = templ;
    context->count = count;
    return CKR_OK;
}

CK_RV P11FindContext_checkObject(P11FindContext* context, P11Obj* obj)
{
    CK_BBOOL match = CK_FALSE;
    const CK_RV rv = P11Obj_compareToTemplate(obj, context->templ, context->count, &match);
    // A comparison error returns its code. A plain mismatch returns CKR_OK without appending
    // anything.
    if (rv != CKR_OK || !match)
        return rv;
    return P11_hostMemoryOnFailure([&] { context->results.push_back(obj->handle); });
}

CK_RV P11FindContext_addMatches(P11FindContext* context, P11Obj* const* objects, std::size_t count)
{
    const std::size_t before = context->results.size();
    // The list grows once for all the handles. On CKR_HOST_MEMORY the loop writes nothing and the
    // results stay as they were.
    const CK_RV rv = P11_hostMemoryOnFailure([&] { context->results.resize(before + count); });
    for (std::size_t i = 0; rv == CKR_OK && i < count; ++i)
        context->results[before + i] = objects[i]->handle;
    return rv;
}

bool P11FindContext_leadingClass(const P11FindContext* context, CK_ULONG* entries, CK_OBJECT_CLASS* objectClass)
{
    *entries = 0;
    // Only the run of CKA_CLASS entries at the template's front is walked. For {CLASS, CLASS,
    // LABEL}, entries ends at 2.
    for (; *entries < context->count && context->templ[*entries].type == CKA_CLASS; ++*entries) {
        const CK_ATTRIBUTE& entry = context->templ[*entries];
        CK_OBJECT_CLASS asked = 0;
        if (entry.ulValueLen != sizeof asked || entry.pValue == nullptr)
            return false;
        std::memcpy(&asked, entry.pValue, sizeof asked);
        // Every later entry must repeat the first entry's class; a second, different class makes
        // the template unmatchable.
        if (*entries > 0 && asked != *objectClass)
            return false;
        *objectClass = asked;
    }
    return true;
}

CK_RV P11FindContext_getResults(P11FindContext* context, CK_OBJECT_HANDLE* out, CK_ULONG max, CK_ULONG* found)
{
    if (found == nullptr || (out == nullptr && max > 0))
        return CKR_ARGUMENTS_BAD;
    // results.size() - taken is the number still unread. A max of 0 with a null out copies nothing
    // and reports 0.
    const std::size_t n = std::min<std::size_t>(max, context->results.size() - context->taken);
    std::copy_n(context->results.begin() + context->taken, n, out);
    context->taken += n;
    *found = n;
    return CKR_OK;
}
