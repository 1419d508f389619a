// Object management (PKCS#11 v2.20 section 11.7). A created or copied object is listed only when the whole
// flow succeeds; on failure it is destroyed and no handle is issued.
#include "pkcs11/framework/P11ObjFlows.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/token/Torvi_p11entry.h"

using namespace p11entry;

TORVI_P11_EXPORT CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                                      CK_OBJECT_HANDLE_PTR phObject)
{
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            traceTemplate("pTemplate:", pTemplate, ulCount);
            QOZ_TRACE(4, "phObject = %p", static_cast<void*>(phObject));
        },
        [&] {
            return withSession(hSession, [&](P11Session* session) {
                // Both arguments are checked before a NewObject is made, so a bad one leaves
                // nothing to clean up.
                if (phObject == nullptr || missing(pTemplate, ulCount))
                    return CKR_ARGUMENTS_BAD;
                NewObject created;
                if (created.rv() != CKR_OK)
                    return created.rv();
                // fail records the creation result, and phObject is written only when it is
                // CKR_OK.
                const CK_RV rv = created.fail(P11Obj_createObject(created.get(), pTemplate, ulCount, session));
                if (rv == CKR_OK)
                    *phObject = created.handle();
                return rv;
            });
        },
        [&] { QOZ_TRACE_CALL(TraceObject, 4, "*phObject", *phObject); });
}

TORVI_P11_EXPORT CK_RV C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                                    CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phNewObject)
{
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            QOZ_TRACE_CALL(TraceObject, 4, "hObject", hObject);
            // TraceAttributes is called only for a non-null template here, where the creating
            // functions pass the template to traceTemplate whatever it is.
            if (pTemplate != nullptr)
                QOZ_TRACE_CALL(TraceAttributes, 4, "pTemplate:", pTemplate, ulCount);
            QOZ_TRACE(4, "phNewObject = %p", static_cast<void*>(phNewObject));
        },
        [&] {
            const CK_RV unknownObject = CKR_OBJECT_HANDLE_INVALID; // not remapped for an hObject parameter
            // The source object is resolved before the arguments are checked, so an unknown
            // hObject returns CKR_OBJECT_HANDLE_INVALID even when phNewObject is null.
            return withSessionAndObject(hSession, hObject, unknownObject, [&](P11Session* session, P11Obj* source) {
                if (phNewObject == nullptr || missing(pTemplate, ulCount))
                    return CKR_ARGUMENTS_BAD;
                NewObject copy;
                if (copy.rv() != CKR_OK)
                    return copy.rv();
                // The source comes first and the new object second; the template and its count go
                // with them to P11Obj_copyObject.
                const CK_RV rv = copy.fail(P11Obj_copyObject(source, copy.get(), pTemplate, ulCount, session));
                if (rv == CKR_OK)
                    *phNewObject = copy.handle();
                return rv;
            });
        },
        [&] { QOZ_TRACE_CALL(TraceObject, 4, "*phNewObject", *phNewObject); });
}

TORVI_P11_EXPORT CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject)
{
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            QOZ_TRACE_CALL(TraceObject, 4, "hObject", hObject);
        },
        [&] {
            // No NewObject is involved: the object exists already and is handed to the session to
            // destroy; CKR_OBJECT_HANDLE_INVALID answers an hObject that names nothing.
            return withSessionAndObject(hSession, hObject, CKR_OBJECT_HANDLE_INVALID,
                                        [](P11Session* session, P11Obj* object) {
                                            return P11Session_destroyObject(session, object);
                                        });
        });
}

TORVI_P11_EXPORT CK_RV C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize)
{
    // Only the inputs are traced: the body returns CKR_FUNCTION_NOT_SUPPORTED without resolving
    // the session or the object, so the handles are not checked and pulSize is not written.
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            QOZ_TRACE_CALL(TraceObject, 4, "hObject", hObject);
            QOZ_TRACE(4, "pulSize = %p", static_cast<void*>(pulSize));
        },
        [] { return CKR_FUNCTION_NOT_SUPPORTED; });
}

// The template's values, or the lengths that tell why a value is not there, are written for every entry,
// also when one entry fails: the trace shows them whenever the object was read.
TORVI_P11_EXPORT CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                           CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            QOZ_TRACE_CALL(TraceObject, 4, "hObject", hObject);
            if (pTemplate != nullptr)
                QOZ_TRACE_CALL(TraceAttributes, 4, "pTemplate:", pTemplate, ulCount);
        },
        [&] {
            // read is set just before the attributes are read, so the output trace runs even when
            // that read reports an error, but not when the session, object or template was
            // refused.
            bool read = false;
            // The callback runs under the token's lock, as the note on the trace below implies,
            // and receives only the object.
            const CK_RV rv = withSessionAndObjectRead(hSession, hObject, [&](P11Obj* object) {
                if (missing(pTemplate, ulCount))
                    return CKR_ARGUMENTS_BAD;
                read = true;
                return P11Obj_getAttributeValuesInlock(object, pTemplate, ulCount);
            });
            // Qoz_TraceMayWrite is checked first so the output header and the attribute values are
            // traced only when the trace would write them.
            if (read && Qoz_TraceMayWrite()) { // traced outside the token's lock
                QOZ_TRACE(4, "Out:");
                QOZ_TRACE_CALL(TraceAttributeValues, 4, "pTemplate: ", pTemplate, ulCount);
            }
            return rv;
        });
}

TORVI_P11_EXPORT CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                           CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            QOZ_TRACE_CALL(TraceObject, 4, "hObject", hObject);
            traceTemplate("pTemplate:", pTemplate, ulCount);
        },
        [&] {
            // withObject hands over only the object; the template is checked after the object is
            // found, so an unknown hObject is reported before a missing template.
            return withObject(hSession, hObject, [&](P11Obj* object) {
                if (missing(pTemplate, ulCount))
                    return CKR_ARGUMENTS_BAD;
                return P11Obj_setAttributeValues(object, pTemplate, ulCount);
            });
        });
}

TORVI_P11_EXPORT CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            traceTemplate("pTemplate:", pTemplate, ulCount);
        },
        [&] {
            return withSession(hSession, [&](P11Session* session) {
                // A template that fails the check returns before P11Session_findObjectsInit is
                // called, so no find is started.
                if (missing(pTemplate, ulCount))
                    return CKR_ARGUMENTS_BAD;
                return P11Session_findObjectsInit(session, pTemplate, ulCount);
            });
        });
}

// The find hands out handles straight into the caller's array: no buffer is sized by the caller's count.
TORVI_P11_EXPORT CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                                     CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount)
{
    return run(
        __func__,
        [&] {
            QOZ_TRACE(4, "hSession = %lu, phObject = %p", hSession, static_cast<void*>(phObject));
            QOZ_TRACE(4, "ulMaxObjectCount = %lu, pulObjectCount = %p", ulMaxObjectCount,
                      static_cast<void*>(pulObjectCount));
        },
        [&] {
            return withSession(hSession, [&](P11Session* session) {
                // pulObjectCount must be given because the count of handles found is reported
                // through it; phObject is checked together with ulMaxObjectCount as a pointer and
                // count pair.
                if (pulObjectCount == nullptr || missing(phObject, ulMaxObjectCount))
                    return CKR_ARGUMENTS_BAD;
                return P11Session_findObjects(session, phObject, ulMaxObjectCount, pulObjectCount);
            });
        },
        [&] {
            // The count left in *pulObjectCount sets how many entries of phObject the trace reads.
            QOZ_TRACE(4, "*pulObjectCount = %lu", *pulObjectCount);
            QOZ_TRACE_CALL(TraceObjects, 4, "*phObjects", phObject, *pulObjectCount);
        });
}

TORVI_P11_EXPORT CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession)
{
    return run(__func__, [&] { traceSession(hSession); }, [&] {
        // The callback captures nothing: ending the find needs only the session.
        return withSession(hSession, [](P11Session* session) { return P11Session_findObjectsFinal(session); });
    });
}
