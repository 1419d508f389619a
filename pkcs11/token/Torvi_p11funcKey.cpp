// Key management (PKCS#11 v2.20 section 11.14). A creating function lists its new object only when the whole
// flow succeeds; on failure the object is destroyed and no handle is issued.
#include "pkcs11/framework/P11ObjFlows.h"
#include "pkcs11/token/Torvi_p11steps.h"

using namespace p11entry;

TORVI_P11_EXPORT CK_RV C_GenerateKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                     CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phKey)
{
    // The second lambda traces the inputs, the third does the work and the fourth traces the new
    // handle; all take the arguments by reference.
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            traceMechanism(pMechanism);
            traceTemplate("pTemplate:", pTemplate, ulCount);
            QOZ_TRACE(4, "phKey = %p", static_cast<void*>(phKey));
        },
        [&] {
            return withSession(hSession, [&](P11Session* session) {
                // All argument checks come before any object is made, so a bad argument leaves
                // nothing behind to destroy.
                if (pMechanism == nullptr || phKey == nullptr || missing(pTemplate, ulCount))
                    return CKR_ARGUMENTS_BAD;
                NewObject key;
                // NewObject reports through rv() whether an object could be made at all; that code
                // is returned before the mechanism is tried.
                if (key.rv() != CKR_OK)
                    return key.rv();
                // fail records the generation result and gives it back; a non-OK result marks the
                // object for destruction when key leaves scope, as the comment in C_DeriveKey
                // states.
                const CK_RV rv =
                    key.fail(P11Obj_createAndGenerateKey(key.get(), pMechanism, pTemplate, ulCount, session));
                // The handle is written only on success, so after a failure the caller's variable
                // keeps whatever it held.
                if (rv == CKR_OK)
                    *phKey = key.handle();
                return rv;
            });
        },
        [&] { QOZ_TRACE_CALL(TraceObject, 4, "*phKey", *phKey); });
}

TORVI_P11_EXPORT CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                         CK_ATTRIBUTE_PTR pPublicKeyTemplate, CK_ULONG ulPublicKeyAttributeCount,
                                         CK_ATTRIBUTE_PTR pPrivateKeyTemplate, CK_ULONG ulPrivateKeyAttributeCount,
                                         CK_OBJECT_HANDLE_PTR phPublicKey, CK_OBJECT_HANDLE_PTR phPrivateKey)
{
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            traceMechanism(pMechanism);
            traceTemplate("pPublicKeyTemplate:", pPublicKeyTemplate, ulPublicKeyAttributeCount);
            traceTemplate("pPrivateKeyTemplate:", pPrivateKeyTemplate, ulPrivateKeyAttributeCount);
            QOZ_TRACE(4, "phPublicKey = %p, phPrivateKey = %p", static_cast<void*>(phPublicKey),
                      static_cast<void*>(phPrivateKey));
        },
        [&] {
            return withSession(hSession, [&](P11Session* session) {
                if (pMechanism == nullptr || phPublicKey == nullptr || phPrivateKey == nullptr ||
                    missing(pPublicKeyTemplate, ulPublicKeyAttributeCount) ||
                    missing(pPrivateKeyTemplate, ulPrivateKeyAttributeCount))
                    return CKR_ARGUMENTS_BAD;
                // The public object is made before the private one, and both exist before
                // generation is tried; if either cannot be made, the call ends with its code.
                NewObject publicKey;
                if (publicKey.rv() != CKR_OK)
                    return publicKey.rv();
                NewObject privateKey;
                if (privateKey.rv() != CKR_OK)
                    return privateKey.rv();
                const CK_RV rv = P11Obj_createAndGenerateKeyPair(
                    publicKey.get(), privateKey.get(), pMechanism, pPublicKeyTemplate, ulPublicKeyAttributeCount,
                    pPrivateKeyTemplate, ulPrivateKeyAttributeCount, session);
                // Both objects get the same result, so they are kept or dropped as a pair rather
                // than one half being listed alone.
                publicKey.fail(rv);
                privateKey.fail(rv);
                if (rv == CKR_OK) {
                    *phPublicKey = publicKey.handle();
                    *phPrivateKey = privateKey.handle();
                }
                return rv;
            });
        },
        [&] {
            QOZ_TRACE_CALL(TraceObject, 4, "*phPublicKey", *phPublicKey);
            QOZ_TRACE_CALL(TraceObject, 4, "*phPrivateKey", *phPrivateKey);
        });
}

TORVI_P11_EXPORT CK_RV C_WrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                 CK_OBJECT_HANDLE hWrappingKey, CK_OBJECT_HANDLE hKey, CK_BYTE_PTR pWrappedKey,
                                 CK_ULONG_PTR pulWrappedKeyLen)
{
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            traceMechanism(pMechanism);
            QOZ_TRACE_CALL(TraceObject, 4, "hWrappingKey", hWrappingKey);
            QOZ_TRACE_CALL(TraceObject, 4, "hKey", hKey);
            QOZ_TRACE(4, "pWrappedKey = %p, *pulWrappedKeyLen = %lu", static_cast<void*>(pWrappedKey),
                      traceLength(pulWrappedKeyLen));
        },
        [&] {
            // The wrapping key is resolved by withSessionAndObject with
            // CKR_WRAPPING_KEY_HANDLE_INVALID as its not-found code, while hKey is looked up on
            // the session's token with CKR_KEY_HANDLE_INVALID, so each bad handle gives its own
            // code.
            return withSessionAndObject(
                hSession, hWrappingKey, CKR_WRAPPING_KEY_HANDLE_INVALID, [&](P11Session* session, P11Obj* wrappingKey) {
                    // ObjectRef holds the key to be wrapped for the rest of the callback;
                    // key.get() hands its object to P11Obj_wrapKey.
                    ObjectRef key;
                    const CK_RV found =
                        lookupObject(P11Session_getToken(session), hKey, &key, CKR_KEY_HANDLE_INVALID);
                    if (found != CKR_OK)
                        return found;
                    // Both handles are resolved before the arguments are checked, so an unknown
                    // hKey with a null mechanism returns CKR_KEY_HANDLE_INVALID, not
                    // CKR_ARGUMENTS_BAD; pWrappedKey is not checked and reaches P11Obj_wrapKey as
                    // given, null included.
                    if (pMechanism == nullptr || pulWrappedKeyLen == nullptr)
                        return CKR_ARGUMENTS_BAD;
                    return P11Obj_wrapKey(wrappingKey, session, pMechanism, key.get(), pWrappedKey, pulWrappedKeyLen);
                });
        },
        [&] { traceOutput({"", "WrappedKey", false}, pWrappedKey, pulWrappedKeyLen); });
}

TORVI_P11_EXPORT CK_RV C_UnwrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                   CK_OBJECT_HANDLE hUnwrappingKey, CK_BYTE_PTR pWrappedKey, CK_ULONG ulWrappedKeyLen,
                                   CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey)
{
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            traceMechanism(pMechanism);
            QOZ_TRACE_CALL(TraceObject, 4, "hUnwrappingKey", hUnwrappingKey);
            QOZ_TRACE(4, "pWrappedKey = %p", static_cast<void*>(pWrappedKey));
            // The wrapped bytes go through TraceSecureBytes, and a null pWrappedKey is given
            // length 0 so the trace is not told to read ulWrappedKeyLen bytes from it.
            QOZ_TRACE_CALL(TraceSecureBytes, 4, "*pWrappedKey = %s, ulWrappedKeyLen = %lu", pWrappedKey,
                           pWrappedKey ? ulWrappedKeyLen : 0);
            traceTemplate("pTemplate:", pTemplate, ulAttributeCount);
            QOZ_TRACE(4, "phKey = %p", static_cast<void*>(phKey));
        },
        [&] {
            return withSessionAndObject(
                hSession, hUnwrappingKey, CKR_UNWRAPPING_KEY_HANDLE_INVALID,
                [&](P11Session* session, P11Obj* unwrappingKey) {
                    // Unlike C_WrapKey, the arguments are checked before a new object exists; the
                    // wrapped bytes and the template are both checked as pointer and count pairs.
                    if (pMechanism == nullptr || phKey == nullptr || missing(pWrappedKey, ulWrappedKeyLen) ||
                        missing(pTemplate, ulAttributeCount))
                        return CKR_ARGUMENTS_BAD;
                    NewObject key;
                    if (key.rv() != CKR_OK)
                        return key.rv();
                    // The unwrapping key comes first and the new object last, the reverse of
                    // C_GenerateKey's placement of the new object, so arguments must follow
                    // P11Obj_createAndUnwrapKey's own order.
                    const CK_RV rv = key.fail(P11Obj_createAndUnwrapKey(unwrappingKey, pMechanism, pTemplate,
                                                                        ulAttributeCount, session, pWrappedKey,
                                                                        ulWrappedKeyLen, key.get()));
                    if (rv == CKR_OK)
                        *phKey = key.handle();
                    return rv;
                });
        },
        [&] { QOZ_TRACE_CALL(TraceObject, 4, "*phKey", *phKey); });
}

// CKM_SSL3_KEY_AND_MAC_DERIVE returns its keys through the mechanism parameter and leaves the new object
// unlisted: the object is discarded and phKey, which PKCS#11 says is unused then, may be null (it receives
// CK_INVALID_HANDLE when given). Every other mechanism lists the new key, so it needs phKey to report it.
TORVI_P11_EXPORT CK_RV C_DeriveKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                   CK_OBJECT_HANDLE hBaseKey, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount,
                                   CK_OBJECT_HANDLE_PTR phKey)
{
    // unlisted lives outside run so the output trace can see what the body decided; it stays false
    // when the body returns before the mechanism is read.
    bool unlisted = false;
    return run(
        __func__,
        [&] {
            traceSession(hSession);
            traceMechanism(pMechanism);
            QOZ_TRACE_CALL(TraceObject, 4, "hBaseKey", hBaseKey);
            traceTemplate("pTemplate:", pTemplate, ulAttributeCount);
            QOZ_TRACE(4, "phKey = %p", static_cast<void*>(phKey));
        },
        [&] {
            return withSessionAndObject(
                hSession, hBaseKey, CKR_KEY_HANDLE_INVALID, [&](P11Session* session, P11Obj* base) {
                    if (pMechanism == nullptr || missing(pTemplate, ulAttributeCount))
                        return CKR_ARGUMENTS_BAD;
                    // Read only after the base key and the template are accepted.
                    unlisted = pMechanism->mechanism == CKM_SSL3_KEY_AND_MAC_DERIVE;
                    // For example, CKM_SSL3_KEY_AND_MAC_DERIVE with a null phKey goes on, while
                    // any other mechanism with a null phKey stops here with CKR_ARGUMENTS_BAD
                    // before an object is made.
                    if (phKey == nullptr && !unlisted)
                        return CKR_ARGUMENTS_BAD;
                    NewObject key;
                    if (key.rv() != CKR_OK)
                        return key.rv();
                    const CK_RV rv =
                        key.fail(P11Obj_createAndDeriveKey(base, pMechanism, pTemplate, ulAttributeCount, session,
                                                           key.get()));
                    // On failure fail has already marked the object, so returning here discards it
                    // and leaves phKey untouched.
                    if (rv != CKR_OK)
                        return rv;
                    if (unlisted) {
                        key.fail(CKR_CANCEL); // never listed: destroyed at scope end
                        if (phKey != nullptr)
                            *phKey = 0; // CK_INVALID_HANDLE
                        return CKR_OK;
                    }
                    *phKey = key.handle();
                    return CKR_OK;
                });
        },
        [&] {
            // The handle is traced only for listed keys, since an unlisted derivation may have
            // been given a null phKey.
            if (!unlisted)
                QOZ_TRACE_CALL(TraceObject, 4, "*phKey", *phKey);
        });
}
