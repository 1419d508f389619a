/*
 * Carries out the attribute reads and writes and the creation, copying, key generation,
 * derivation, unwrapping and destruction of objects, building on the typed attribute helpers. Each
 * creation flow runs one chain and stops at the first failure. It checks the template against the
 * policy, applies it to the new object, runs the class's key operation, completes the object,
 * fixes its key-history attributes, and only then adds it to its token or session. Writers take an
 * object's operation lock before its attribute lock. A source or base object's attribute lock is
 * released before the new object is written or added.
 */
#include "pkcs11/framework/P11ObjFlows.h"

#include <initializer_list>

#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11TemplatePolicy.h"
#include "pkcs11/framework/P11Token.h"

namespace {

// An object's operation lock and then its attribute lock: what a writer of a reachable object holds.
class WriteLocks {
public:
    // rv keeps the first failure, and the attribute lock is tried only once the operation lock is
    // held.
    explicit WriteLocks(P11Obj* obj) : obj_(obj)
    {
        rv = P11Obj_lock(obj, &op_);
        if (rv == CKR_OK)
            rv = P11Obj_lockAttributes(obj, &attr_);
    }
    // The locks are released in the reverse order they were taken: first the attribute lock, then
    // the operation lock.
    ~WriteLocks()
    {
        P11Obj_unlockAttributes(obj_, &attr_);
        P11Obj_unlock(obj_, &op_);
    }
    // Callers check this before writing; the destructor runs either way.
    CK_RV rv;

private:
    P11Obj* obj_;
    P11Mutex op_ = nullptr;
    P11Mutex attr_ = nullptr;
};

// A key whose value came from outside the token (created or unwrapped) was not always sensitive and may have
// been extractable (PKCS#11 v2.20 section 10.9). Classes without these attributes are left alone.
CK_RV markKeyHistoryUnknown(P11Obj* obj)
{
    // Each attribute is forced to false. CKR_ATTRIBUTE_TYPE_INVALID means the object's class lacks
    // that attribute, and any other failure stops the loop.
    for (CK_ATTRIBUTE_TYPE type : {CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE}) {
        const CK_RV rv = P11Obj_setBoolValue(obj, type, CK_FALSE);
        if (rv != CKR_OK && rv != CKR_ATTRIBUTE_TYPE_INVALID)
            return rv;
    }
    return CKR_OK;
}

// A derived key keeps the base key's history: it was always sensitive, or never extractable, only when the
// base key was (PKCS#11 v2.20 section 11.14, C_DeriveKey).
CK_RV inheritKeyHistory(P11Obj* base, P11Obj* derived)
{
    P11Mutex cookie = nullptr;
    // The base's values are read under its attribute lock, and that lock is released before the
    // derived key is written, so the two objects' locks are never held together here.
    CK_RV rv = P11Obj_lockAttributes(base, &cookie);
    if (rv != CKR_OK)
        return rv;
    CK_BBOOL alwaysSensitive = CK_FALSE;
    CK_BBOOL neverExtractable = CK_FALSE;
    rv = P11Obj_getBoolValue(base, CKA_ALWAYS_SENSITIVE, &alwaysSensitive);
    if (rv == CKR_OK)
        rv = P11Obj_getBoolValue(base, CKA_NEVER_EXTRACTABLE, &neverExtractable);
    P11Obj_unlockAttributes(base, &cookie);
    // This only ever lowers the values. A base that was always sensitive but not never-extractable
    // sets the derived key's CKA_NEVER_EXTRACTABLE to false and leaves its CKA_ALWAYS_SENSITIVE as
    // completion left it.
    if (rv == CKR_OK && !alwaysSensitive)
        rv = P11Obj_setBoolValue(derived, CKA_ALWAYS_SENSITIVE, CK_FALSE);
    if (rv == CKR_OK && !neverExtractable)
        rv = P11Obj_setBoolValue(derived, CKA_NEVER_EXTRACTABLE, CK_FALSE);
    return rv;
}

} // namespace

CK_RV P11Obj_getAttributeValues(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (templ == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    // The attribute lock is held across the whole template, so every entry sees one state of the
    // object.
    P11LockGuard lock(P11Obj_lockAttributes, obj);
    return lock.rv != CKR_OK ? lock.rv : P11Obj_getAttributeValuesInlock(obj, templ, count);
}

CK_RV P11Obj_getAttributeValuesInlock(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (templ == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    CK_BBOOL sensitive = CK_FALSE;
    CK_RV rv = ObjIsSensitive(obj, &sensitive);
    if (rv != CKR_OK)
        return rv;
    CK_RV first = CKR_OK;
    // Every entry is processed (PKCS#11 v2.20 section 11.7); the first of several problems is reported.
    for (CK_ULONG i = 0; i < count; ++i) {
        // On a sensitive object, AttrSensitive is asked about each entry before
        // P11Obj_getAttribute is reached.
        rv = sensitive ? AttrSensitive(&templ[i]) : CKR_OK;
        if (rv == CKR_OK)
            rv = P11Obj_getAttribute(obj, &templ[i]);
        // These three codes are recorded only if nothing was recorded yet, and the loop goes on.
        // Any other failure replaces them and ends the loop. For example, entries that are
        // sensitive, too small and valid are all processed, and the call returns
        // CKR_ATTRIBUTE_SENSITIVE.
        if (rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_BUFFER_TOO_SMALL) {
            if (first == CKR_OK)
                first = rv;
        } else if (rv != CKR_OK) {
            first = rv;
            break;
        }
    }
    return first;
}

CK_RV P11Obj_setAttributeValues(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    if (obj == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (templ == nullptr && count > 0)
        return CKR_ARGUMENTS_BAD;
    // Both locks stay held until the function returns, including while the template is applied.
    WriteLocks locks(obj);
    if (locks.rv != CKR_OK)
        return locks.rv;
    // Modifiability and the SET policy are checked before anything is written, so a template they
    // reject changes nothing. A failure while the template is being applied leaves the entries
    // before it set.
    CK_RV rv = ObjModifiable(obj);
    if (rv == CKR_OK)
        rv = CheckTemplate(obj, templ, count, P11_TEMPLATE_SET);
    return rv != CKR_OK ? rv : P11Obj_setAttributesfromTemplate(obj, templ, count);
}

CK_RV P11Obj_completeObject(P11Obj* obj, P11Session* session, P11Token* token)
{
    CK_RV rv = MakeFullTemplate(obj);
    if (rv != CKR_OK)
        return rv;
    CK_BBOOL onToken = CK_FALSE;
    // CKA_TOKEN is read after MakeFullTemplate. Its value sets one of obj->token and obj->session
    // and clears the other, and P11Obj_addObject and P11Obj_removeObject use that choice to pick
    // the list.
    rv = P11Obj_getBoolValue(obj, CKA_TOKEN, &onToken);
    if (rv != CKR_OK)
        return rv;
    obj->token = onToken ? token : nullptr;
    obj->session = onToken ? nullptr : session;
    return CKR_OK;
}

CK_RV P11Obj_addObject(P11Obj* obj, P11Session* session)
{
    if (obj == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    // A token object needs a read-write session. A session object goes to the session recorded at
    // completion, not to the `session` argument. An object that was never completed has neither
    // and gives CKR_GENERAL_ERROR.
    if (obj->token != nullptr)
        return session->readWrite ? P11Token_addObject(obj->token, obj) : CKR_SESSION_READ_ONLY;
    return obj->session ? P11Session_addObject(obj->session, obj) : CKR_GENERAL_ERROR;
}

CK_RV P11Obj_removeObject(P11Obj* obj, P11Session* session)
{
    if (obj == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    // The rules match P11Obj_addObject, so a read-only session cannot remove a token object.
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
    // If removal fails, the object is not destructed and stays listed.
    return rv != CKR_OK ? rv : P11Obj_destruct(obj);
}

CK_RV P11Obj_createObject(P11Obj* obj, CK_ATTRIBUTE* templ, CK_ULONG count, P11Session* session)
{
    if (obj == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_RV rv = CheckTemplate(obj, templ, count, P11_TEMPLATE_CREATE);
    if (rv == CKR_OK)
        rv = P11Obj_setAttributesfromTemplate(obj, templ, count);
    if (rv == CKR_OK)
        rv = P11Obj_completeObject(obj, session, session->token);
    // History is marked after completion, so these false values are what the added object carries.
    if (rv == CKR_OK)
        rv = markKeyHistoryUnknown(obj);
    return rv != CKR_OK ? rv : P11Obj_addObject(obj, session);
}

CK_RV P11Obj_copyObject(P11Obj* source, P11Obj* newObj, CK_ATTRIBUTE* templ, CK_ULONG count, P11Session* session)
{
    if (source == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (newObj == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    // A class without a copy function cannot serve as a copy source.
    if (source->clazz->copy == nullptr)
        return CKR_FUNCTION_NOT_SUPPORTED;
    CK_RV rv;
    {
        P11Mutex cookie = nullptr;
        rv = P11Obj_lockAttributes(source, &cookie);
        if (rv != CKR_OK)
            return rv;
        // The copy and the COPY policy check both run under the source's attribute lock, so the
        // check sees the same attributes that were copied.
        rv = source->clazz->copy(source, newObj);
        if (rv == CKR_OK)
            rv = CheckTemplate(source, templ, count, P11_TEMPLATE_COPY);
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

CK_RV P11Obj_createAndGenerateKey(P11Obj* newKey, CK_MECHANISM* mechanism, CK_ATTRIBUTE* templ, CK_ULONG count,
                                  P11Session* session)
{
    if (newKey == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    // The template is checked against the mechanism before it touches the new key, and completion
    // runs only after P11Obj_generateKey succeeds.
    CK_RV rv = CheckTemplateGenerate(templ, count, mechanism);
    if (rv == CKR_OK)
        rv = P11Obj_setAttributesfromTemplate(newKey, templ, count);
    if (rv == CKR_OK)
        rv = P11Obj_generateKey(newKey, session, mechanism);
    if (rv == CKR_OK)
        rv = P11Obj_completeObject(newKey, session, session->token);
    return rv != CKR_OK ? rv : P11Obj_addObject(newKey, session);
}

CK_RV P11Obj_createAndGenerateKeyPair(P11Obj* publicKey, P11Obj* privateKey, CK_MECHANISM* mechanism,
                                      CK_ATTRIBUTE* publicTempl, CK_ULONG publicCount, CK_ATTRIBUTE* privateTempl,
                                      CK_ULONG privateCount, P11Session* session)
{
    if (publicKey == nullptr || privateKey == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_RV rv = CheckTemplatesGeneratePair(publicTempl, publicCount, privateTempl, privateCount, mechanism);
    if (rv == CKR_OK)
        rv = P11Obj_setAttributesfromTemplate(publicKey, publicTempl, publicCount);
    if (rv == CKR_OK)
        rv = P11Obj_setAttributesfromTemplate(privateKey, privateTempl, privateCount);
    if (rv == CKR_OK)
        rv = P11Obj_generateKeyPair(privateKey, publicKey, session, mechanism);
    if (rv == CKR_OK)
        rv = P11Obj_completeObject(publicKey, session, session->token);
    if (rv == CKR_OK)
        rv = P11Obj_completeObject(privateKey, session, session->token);
    if (rv == CKR_OK)
        rv = P11Obj_addObject(publicKey, session);
    if (rv != CKR_OK)
        return rv;
    // If this add fails, the public key is removed again. The result of that removal is ignored,
    // and the private key's error is returned.
    rv = P11Obj_addObject(privateKey, session);
    if (rv != CKR_OK)
        P11Obj_removeObject(publicKey, session); // the pair is added whole or not at all
    return rv;
}

CK_RV P11Obj_createAndDeriveKey(P11Obj* baseKey, CK_MECHANISM* mechanism, CK_ATTRIBUTE* templ, CK_ULONG count,
                                P11Session* session, P11Obj* newKey)
{
    // A null base key is reported as an invalid key handle, and the other null arguments as bad
    // arguments.
    if (baseKey == nullptr)
        return CKR_KEY_HANDLE_INVALID;
    if (mechanism == nullptr || newKey == nullptr || session == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_RV rv = CheckTemplateDerive(templ, count, mechanism->mechanism);
    if (rv == CKR_OK)
        rv = P11Obj_setAttributesfromTemplate(newKey, templ, count);
    if (rv == CKR_OK)
        rv = P11Obj_deriveKey(baseKey, session, mechanism, newKey);
    // This mechanism hands its keys back through its parameters; the new object itself stays unlisted.
    if (rv != CKR_OK || mechanism->mechanism == CKM_SSL3_KEY_AND_MAC_DERIVE)
        return rv;
    // This point is reached only for mechanisms other than CKM_SSL3_KEY_AND_MAC_DERIVE. Completion
    // comes before inheritKeyHistory, so the false values it inherits are the last ones written
    // before the add.
    rv = P11Obj_completeObject(newKey, session, session->token);
    if (rv == CKR_OK)
        rv = inheritKeyHistory(baseKey, newKey);
    return rv != CKR_OK ? rv : P11Obj_addObject(newKey, session);
}

CK_RV P11Obj_createAndUnwrapKey(P11Obj* unwrappingKey, CK_MECHANISM* mechanism, CK_ATTRIBUTE* templ, CK_ULONG count,
                                P11Session* session, CK_BYTE* wrapped, CK_ULONG wrappedLen, P11Obj* newKey)
{
    if (unwrappingKey == nullptr)
        return CKR_UNWRAPPING_KEY_HANDLE_INVALID;
    // The wrapped bytes may be null only when wrappedLen is zero.
    if (newKey == nullptr || session == nullptr || (wrapped == nullptr && wrappedLen > 0))
        return CKR_ARGUMENTS_BAD;
    CK_RV rv = CheckTemplateUnwrap(templ, count, mechanism);
    if (rv == CKR_OK)
        rv = P11Obj_setAttributesfromTemplate(newKey, templ, count);
    if (rv == CKR_OK)
        rv = P11Obj_unwrapKey(unwrappingKey, session, mechanism, wrapped, wrappedLen, newKey);
    if (rv == CKR_OK)
        rv = P11Obj_completeObject(newKey, session, session->token);
    // As in P11Obj_createObject, the unwrapped key's history is marked unknown after completion,
    // so those values are the ones it is added with.
    if (rv == CKR_OK)
        rv = markKeyHistoryUnknown(newKey);
    return rv != CKR_OK ? rv : P11Obj_addObject(newKey, session);
}
