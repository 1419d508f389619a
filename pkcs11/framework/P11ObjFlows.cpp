#include "pkcs11/framework/P11ObjFlows.h"

#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"

namespace {

// The secret components of keys (PKCS#11 v2.20 sections 10.9 and 10.10): never read out of an object that
// is sensitive or not extractable.
bool isSecretComponent(CK_ATTRIBUTE_TYPE type)
{
    switch (type) {
    case CKA_VALUE:
    case CKA_PRIVATE_EXPONENT:
    case CKA_PRIME_1:
    case CKA_PRIME_2:
    case CKA_EXPONENT_1:
    case CKA_EXPONENT_2:
    case CKA_COEFFICIENT:
        return true;
    default:
        return false;
    }
}

bool objectIsSensitive(P11Obj* obj)
{
    CK_OBJECT_CLASS objectClass = 0;
    if (P11Obj_getUlongValue(obj, CKA_CLASS, &objectClass) != CKR_OK)
        return false;
    if (objectClass != CKO_PRIVATE_KEY && objectClass != CKO_SECRET_KEY)
        return false;
    CK_BBOOL sensitive = CK_FALSE;
    CK_BBOOL extractable = CK_TRUE;
    P11Obj_getBoolValue(obj, CKA_SENSITIVE, &sensitive);
    P11Obj_getBoolValue(obj, CKA_EXTRACTABLE, &extractable);
    return sensitive || !extractable;
}

// An object's operation lock and then its attribute lock: what a writer of a reachable object holds.
class WriteLocks {
public:
    explicit WriteLocks(P11Obj* obj) : obj_(obj)
    {
        rv = P11Obj_lock(obj, &op_);
        if (rv == CKR_OK)
            rv = P11Obj_lockAttributes(obj, &attr_);
    }
    ~WriteLocks()
    {
        P11Obj_unlockAttributes(obj_, &attr_);
        P11Obj_unlock(obj_, &op_);
    }
    CK_RV rv;

private:
    P11Obj* obj_;
    P11Mutex op_ = nullptr;
    P11Mutex attr_ = nullptr;
};

} // namespace

CK_RV P11Obj_getAttributeValues(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (templ == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    P11Mutex cookie = nullptr;
    CK_RV rv = P11Obj_lockAttributes(obj, &cookie);
    if (rv != CKR_OK)
        return rv;
    const bool sensitive = objectIsSensitive(obj);
    CK_RV first = CKR_OK;
    // Every entry is processed (PKCS#11 v2.20 section 11.7); the first of several problems is reported.
    for (CK_ULONG i = 0; i < count; ++i) {
        if (sensitive && isSecretComponent(templ[i].type)) {
            templ[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_SENSITIVE;
        } else {
            rv = P11Obj_getAttribute(obj, &templ[i]);
        }
        if (rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_BUFFER_TOO_SMALL) {
            if (first == CKR_OK)
                first = rv;
        } else if (rv != CKR_OK) {
            first = rv;
            break;
        }
    }
    P11Obj_unlockAttributes(obj, &cookie);
    return first;
}

CK_RV P11Obj_setAttributeValues(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (templ == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    WriteLocks locks(obj);
    if (locks.rv != CKR_OK)
        return locks.rv;
    CK_BBOOL modifiable = CK_TRUE;
    const CK_RV rv = P11Obj_getBoolValue(obj, CKA_MODIFIABLE, &modifiable);
    if (rv == CKR_OK && !modifiable)
        return CKR_ATTRIBUTE_READ_ONLY;
    return P11Obj_setAttributesfromTemplate(obj, templ, count);
}

CK_RV P11Obj_completeObject(P11Obj* obj, P11Session* session, P11Token* token)
{
    CK_BBOOL onToken = CK_FALSE;
    const CK_RV rv = P11Obj_getBoolValue(obj, CKA_TOKEN, &onToken);
    if (rv != CKR_OK && rv != CKR_TEMPLATE_INCOMPLETE)
        return rv;
    obj->token = onToken ? token : nullptr;
    obj->session = onToken ? nullptr : session;
    return CKR_OK;
}

CK_RV P11Obj_addObject(P11Obj* obj, P11Session* session)
{
    if (obj == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (obj->token != nullptr)
        return session->readWrite ? P11Token_addObject(obj->token, obj) : CKR_SESSION_READ_ONLY;
    return obj->session ? P11Session_addObject(obj->session, obj) : CKR_GENERAL_ERROR;
}

CK_RV P11Obj_removeObject(P11Obj* obj, P11Session* session)
{
    if (obj == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (obj->token != nullptr)
        return session->readWrite ? P11Token_removeObject(obj->token, obj) : CKR_SESSION_READ_ONLY;
    return obj->session ? P11Session_removeObject(obj->session, obj) : CKR_GENERAL_ERROR;
}

CK_RV P11Obj_destroyObject(P11Obj** obj, P11Session* session)
{
    if (obj == nullptr || *obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    // Unlinked first, so no new user finds it; a current user keeps it alive until it lets go.
    const CK_RV rv = P11Obj_removeObject(*obj, session);
    return rv != CKR_OK ? rv : P11Obj_destruct(obj);
}

CK_RV P11Obj_createObject(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count, P11Session* session)
{
    if (obj == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_RV rv = P11Obj_setAttributesfromTemplate(obj, templ, count);
    if (rv == CKR_OK)
        rv = P11Obj_completeObject(obj, session, session->token);
    return rv != CKR_OK ? rv : P11Obj_addObject(obj, session);
}

CK_RV P11Obj_copyObject(P11Obj* source, P11Obj* newObj, CK_ATTRIBUTE* templ, CK_ULONG count, P11Session* session)
{
    if (source == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (newObj == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (source->clazz->copy == nullptr)
        return CKR_FUNCTION_NOT_SUPPORTED;
    CK_RV rv;
    {
        P11Mutex cookie = nullptr;
        rv = P11Obj_lockAttributes(source, &cookie);
        if (rv != CKR_OK)
            return rv;
        rv = source->clazz->copy(source, newObj);
        P11Obj_unlockAttributes(source, &cookie);
    }
    // The source's lock is released before the new object is added: adding takes the session's and the
    // token's locks, which come before any object's.
    if (rv == CKR_OK)
        rv = P11Obj_setAttributesfromTemplate(newObj, templ, count);
    if (rv == CKR_OK)
        rv = P11Obj_completeObject(newObj, session, session->token);
    return rv != CKR_OK ? rv : P11Obj_addObject(newObj, session);
}
