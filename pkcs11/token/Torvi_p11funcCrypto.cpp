// The PKCS#11 entry points for the cryptographic functions, key management, random numbers and the
// parallel-function stubs (PKCS#11 v2.20 sections 11.8 to 11.16). Secret inputs and outputs are traced only
// as their lengths; signatures and C_Digest's digest in hexadecimal.
#include <initializer_list>
#include <string>

#include "pkcs11/framework/P11ObjFlows.h"
#include "pkcs11/framework/P11Obj_SW.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/token/Torvi_p11entry.h"

using namespace p11entry;

namespace {

// Treats a buffer as absent only when it is null yet a nonzero length is claimed. (nullptr, 0) is
// an accepted empty input and gives false. (nullptr, 16) gives true, and the callers answer
// CKR_ARGUMENTS_BAD.
bool missing(const void* buffer, CK_ULONG length) { return buffer == nullptr && length > 0; }

// How a step's buffers are named in its trace lines ("Data" gives pData, ulDataLen, pulDataLen), and whether
// its output may be shown (signatures and C_Digest's digest, in hexadecimal) or only its length.
struct StepNames {
    // Stem of the input buffer's parameter names. The final steps and C_WrapKey pass "" because
    // they have no input buffer to name.
    const char* in;
    // Stem of the output buffer's parameter names, used for both the pointer and the length in the
    // trace formats.
    const char* out;
    // True only for signatures and C_Digest's digest. Every other output, including
    // C_DigestFinal's digest and wrapped keys, goes to TraceSecureBytes instead.
    bool outShown;
};

// Concatenates the pieces in order to build a trace format from a step's stems. For example,
// {"*p", "Digest", " = %s, *pul", "Digest", "Len = %lu"} gives "*pDigest = %s, *pulDigestLen =
// %lu". The stems are literals from this file, so the result holds only the format specifiers
// written here.
std::string line(std::initializer_list<const char*> parts)
{
    std::string text;
    for (const char* part : parts)
        text += part;
    return text;
}

// Called only after a step returned CKR_OK, when *outLen holds the length the session reported.
// For a shown output, a null buffer means a length query, and nothing follows "Out:". A hidden
// output goes to TraceSecureBytes, with its length passed as 0 when the buffer is null.
void traceResult(const StepNames& names, const CK_BYTE* out, const CK_ULONG* outLen)
{
    QOZ_TRACE(4, "Out:");
    const std::string format = line({"*p", names.out, " = %s, *pul", names.out, "Len = %lu"});
    if (names.outShown && out != nullptr)
        QOZ_TRACE_CALL(TraceBytes, 4, format.c_str(), out, *outLen);
    else if (!names.outShown)
        QOZ_TRACE_CALL(TraceSecureBytes, 4, format.c_str(), out, out ? *outLen : 0);
}

// Init functions with a key: the mechanism must be given; an unknown key is CKR_KEY_HANDLE_INVALID.
template <typename Init>
CK_RV keyInit(const char* name, CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey,
              Init init)
{
    return run(name, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        if (pMechanism != nullptr)
            QOZ_TRACE_CALL(TraceMechanism, 4, "pMechanism", pMechanism);
        QOZ_TRACE_CALL(TraceObject, 4, "hKey", hKey);
        // The session and the key are looked up before the mechanism is checked. An invalid
        // session or key handle therefore answers with its own code even when pMechanism is also
        // null. Only after both lookups does a null mechanism give CKR_ARGUMENTS_BAD, and in that
        // case init is never called.
        return withSessionAndObject(hSession, hKey, CKR_KEY_HANDLE_INVALID, [&](P11Session* session, P11Obj* key) {
            return pMechanism ? init(session, pMechanism, key) : CKR_ARGUMENTS_BAD;
        });
    });
}

// The step functions below pass the caller's pointers on unchecked: the session checks them under its lock,
// so that unusable arguments are an answer of the active operation, which ends it or not by its rules.

// Steps that take input and return output under the standard length protocol.
template <typename Step>
CK_RV dataStep(const char* name, const StepNames& names, CK_SESSION_HANDLE hSession, CK_BYTE_PTR in,
               CK_ULONG inLen, CK_BYTE_PTR out, CK_ULONG_PTR outLen, Step step)
{
    return run(name, [&] {
        QOZ_TRACE(4, "In:");
        // The input goes to TraceSecureBytes with its length forced to 0 when the buffer is null.
        // So a null input paired with a nonzero length never hands that length to the trace.
        QOZ_TRACE(4, line({"hSession = %lu, p", names.in, " = %p"}).c_str(), hSession, static_cast<void*>(in));
        QOZ_TRACE_CALL(TraceSecureBytes, 4, line({"*p", names.in, " = %s, ul", names.in, "Len = %lu"}).c_str(), in,
                       in ? inLen : 0);
        // traceLength is handed the pointer, not *outLen, because the caller's length pointer is
        // not checked in this file and may be null.
        QOZ_TRACE(4, line({"p", names.out, " = %p, *pul", names.out, "Len = %lu"}).c_str(), static_cast<void*>(out),
                  traceLength(outLen));
        const CK_RV rv = withSession(hSession, step);
        // Output is traced only on CKR_OK. CKR_BUFFER_TOO_SMALL or any other failure leaves no
        // "Out:" line, since the buffer and *outLen then carry no finished result.
        if (rv == CKR_OK)
            traceResult(names, out, outLen);
        return rv;
    });
}

// Steps that only take input (the update functions of digests, signatures and verification).
template <typename Step>
CK_RV updateStep(const char* name, CK_SESSION_HANDLE hSession, CK_BYTE_PTR part, CK_ULONG partLen, Step step)
{
    // Update steps produce no output, so only the session handle and the part are traced, and the
    // session's code is returned unchanged.
    return run(name, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu, pPart = %p", hSession, static_cast<void*>(part));
        QOZ_TRACE_CALL(TraceSecureBytes, 4, "*pPart = %s, ulPartLen = %lu", part, part ? partLen : 0);
        return withSession(hSession, step);
    });
}

// Final steps that return output only.
template <typename Step>
CK_RV finalStep(const char* name, const StepNames& names, CK_SESSION_HANDLE hSession, CK_BYTE_PTR out,
                CK_ULONG_PTR outLen, Step step)
{
    return run(name, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        // Like dataStep without an input. names.in is never read here, which is why every final
        // function passes "" for it.
        QOZ_TRACE(4, line({"p", names.out, " = %p, *pul", names.out, "Len = %lu"}).c_str(), static_cast<void*>(out),
                  traceLength(outLen));
        const CK_RV rv = withSession(hSession, step);
        // As in dataStep, the output is traced only when the session answered CKR_OK.
        if (rv == CKR_OK)
            traceResult(names, out, outLen);
        return rv;
    });
}

CK_RV refuse(const char* name, CK_SESSION_HANDLE hSession, CK_RV code)
{
    // Traces the handle and returns code without calling withSession. Any handle, valid or not,
    // gets the same fixed answer, and no session is looked up.
    return run(name, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        return code;
    });
}

} // namespace

// Section 11.8: encryption.

TORVI_P11_EXPORT CK_RV C_EncryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    // The init lambda takes no captures. keyInit has already resolved the session and the key and
    // rejected a null pMechanism, so the lambda only ever sees a non-null mechanism.
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        return P11Session_encryptInit(s, m, key);
    });
}

TORVI_P11_EXPORT CK_RV C_Encrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                 CK_BYTE_PTR pEncryptedData, CK_ULONG_PTR pulEncryptedDataLen)
{
    // Ciphertext is traced as its length only. The step lambda captures the caller's arguments by
    // reference, which is sound because dataStep calls it before returning.
    return dataStep(__func__, {"Data", "EncryptedData", false},
                    hSession, pData, ulDataLen, pEncryptedData, pulEncryptedDataLen,
                    [&](P11Session* s) {
                        return P11Session_encrypt(s, pData, ulDataLen, pEncryptedData, pulEncryptedDataLen);
                    });
}

TORVI_P11_EXPORT CK_RV C_EncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,
                                       CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen)
{
    return dataStep(__func__, {"Part", "EncryptedPart", false},
                    hSession, pPart, ulPartLen, pEncryptedPart, pulEncryptedPartLen,
                    [&](P11Session* s) {
                        return P11Session_encryptUpdate(s, pPart, ulPartLen, pEncryptedPart, pulEncryptedPartLen);
                    });
}

TORVI_P11_EXPORT CK_RV C_EncryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastEncryptedPart,
                                      CK_ULONG_PTR pulLastEncryptedPartLen)
{
    // The input stem is empty because finalStep takes no input. The last ciphertext block is
    // traced as its length only.
    return finalStep(__func__, {"", "LastEncryptedPart", false},
                     hSession, pLastEncryptedPart, pulLastEncryptedPartLen, [&](P11Session* s) {
        return P11Session_encryptFinal(s, pLastEncryptedPart, pulLastEncryptedPartLen);
    });
}

// Section 11.9: decryption.

TORVI_P11_EXPORT CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        // P11Session_decryptInit takes the mechanism before the key, the same order as
        // encryptInit.
        return P11Session_decryptInit(s, m, key);
    });
}

TORVI_P11_EXPORT CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen,
                                 CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen)
{
    // Here the input is the ciphertext and the output is the plaintext. The stems swap relative to
    // C_Encrypt, and the recovered data is traced only as its length.
    return dataStep(__func__, {"EncryptedData", "Data", false},
                    hSession, pEncryptedData, ulEncryptedDataLen, pData, pulDataLen,
                    [&](P11Session* s) {
                        return P11Session_decrypt(s, pEncryptedData, ulEncryptedDataLen, pData, pulDataLen);
                    });
}

TORVI_P11_EXPORT CK_RV C_DecryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                       CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen)
{
    // The stems swap relative to C_EncryptUpdate, so the trace names match this function's own
    // parameters, pEncryptedPart and pPart.
    return dataStep(__func__, {"EncryptedPart", "Part", false},
                    hSession, pEncryptedPart, ulEncryptedPartLen, pPart, pulPartLen,
                    [&](P11Session* s) {
                        return P11Session_decryptUpdate(s, pEncryptedPart, ulEncryptedPartLen, pPart, pulPartLen);
                    });
}

TORVI_P11_EXPORT CK_RV C_DecryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastPart, CK_ULONG_PTR pulLastPartLen)
{
    return finalStep(__func__, {"", "LastPart", false}, hSession, pLastPart, pulLastPartLen,
                     [&](P11Session* s) { return P11Session_decryptFinal(s, pLastPart, pulLastPartLen); });
}

// Section 11.10: message digesting.

TORVI_P11_EXPORT CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        if (pMechanism != nullptr)
            QOZ_TRACE_CALL(TraceMechanism, 4, "pMechanism", pMechanism);
        // Digesting needs no key, so only the session is resolved. The null-mechanism check runs
        // afterwards, so CKR_ARGUMENTS_BAD is reached only for a valid session handle.
        return withSession(hSession, [&](P11Session* session) {
            return pMechanism ? P11Session_digestInit(session, pMechanism) : CKR_ARGUMENTS_BAD;
        });
    });
}

TORVI_P11_EXPORT CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
                                CK_ULONG_PTR pulDigestLen)
{
    // This is the one digest output shown in hexadecimal. A null pDigest asks for the length, and
    // then nothing is traced after "Out:".
    return dataStep(__func__, {"Data", "Digest", true},
                    hSession, pData, ulDataLen, pDigest, pulDigestLen, [&](P11Session* s) {
        return P11Session_digest(s, pData, ulDataLen, pDigest, pulDigestLen);
    });
}

TORVI_P11_EXPORT CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    return updateStep(__func__, hSession, pPart, ulPartLen,
                      [&](P11Session* s) { return P11Session_digestUpdate(s, pPart, ulPartLen); });
}

TORVI_P11_EXPORT CK_RV C_DigestKey(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        QOZ_TRACE_CALL(TraceObject, 4, "hKey", hKey);
        // No mechanism is involved here. The key is resolved the same way as an init key, so an
        // unknown handle gives CKR_KEY_HANDLE_INVALID, and what may be digested is left to
        // P11Session_digestKey.
        return withSessionAndObject(hSession, hKey, CKR_KEY_HANDLE_INVALID,
                                 [](P11Session* session, P11Obj* key) { return P11Session_digestKey(session, key); });
    });
}

TORVI_P11_EXPORT CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen)
{
    // Unlike C_Digest, the final digest is marked as not shown, so it goes to TraceSecureBytes.
    return finalStep(__func__, {"", "Digest", false}, hSession, pDigest, pulDigestLen,
                     [&](P11Session* s) { return P11Session_digestFinal(s, pDigest, pulDigestLen); });
}

// Section 11.11: signing and MACing.

TORVI_P11_EXPORT CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        // The sign, sign-recover, verify and verify-recover init functions of P11Session take the
        // key before the mechanism. This is the reverse of encryptInit and decryptInit, so these
        // lambdas reorder keyInit's arguments.
        return P11Session_signInit(s, key, m);
    });
}

TORVI_P11_EXPORT CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                              CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    // Signatures are shown. On success with a non-null pSignature, the bytes are traced in
    // hexadecimal, while the signed data stays length-only.
    return dataStep(__func__, {"Data", "Signature", true}, hSession, pData, ulDataLen, pSignature, pulSignatureLen,
                    [&](P11Session* s) { return P11Session_sign(s, pData, ulDataLen, pSignature, pulSignatureLen); });
}

TORVI_P11_EXPORT CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    // Each part is handed to the session's sign operation. Nothing is returned to trace, so
    // updateStep traces only the input.
    return updateStep(__func__, hSession, pPart, ulPartLen,
                      [&](P11Session* s) { return P11Session_signUpdate(s, pPart, ulPartLen); });
}

TORVI_P11_EXPORT CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    // Marked as shown, like C_Sign, so a multi-part signature is traced the same way as a
    // single-part one.
    return finalStep(__func__, {"", "Signature", true}, hSession, pSignature, pulSignatureLen,
                     [&](P11Session* s) { return P11Session_signFinal(s, pSignature, pulSignatureLen); });
}

TORVI_P11_EXPORT CK_RV C_SignRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                         CK_OBJECT_HANDLE hKey)
{
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        return P11Session_signRecoverInit(s, key, m);
    });
}

TORVI_P11_EXPORT CK_RV C_SignRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                     CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    // Reuses C_Sign's stems and display. The trace lines therefore read pData and pSignature, and
    // the signature is shown in hexadecimal.
    return dataStep(__func__, {"Data", "Signature", true}, hSession, pData, ulDataLen, pSignature, pulSignatureLen,
                    [&](P11Session* s) {
                        return P11Session_signRecover(s, pData, ulDataLen, pSignature, pulSignatureLen);
                    });
}

// Section 11.12: verifying signatures and MACs.

TORVI_P11_EXPORT CK_RV C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        return P11Session_verifyInit(s, key, m);
    });
}

TORVI_P11_EXPORT CK_RV C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen)
{
    // Written out rather than through dataStep, because the signature here is an input with a
    // plain length, not an output under the length protocol.
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu, pData = %p", hSession, static_cast<void*>(pData));
        QOZ_TRACE_CALL(TraceSecureBytes, 4, "*pData = %s, ulDataLen = %lu", pData, pData ? ulDataLen : 0);
        QOZ_TRACE(4, "pSignature = %p", static_cast<void*>(pSignature));
        // The signature is traced in hexadecimal only when pSignature is non-null. A null pointer
        // is still passed on to P11Session_verify, which answers for it.
        if (pSignature != nullptr)
            QOZ_TRACE_CALL(TraceBytes, 4, "*pSignature = %s, ulSignatureLen = %lu", pSignature, ulSignatureLen);
        // The outcome of verification is the returned code itself; there is no output to trace.
        return withSession(hSession, [&](P11Session* session) {
            return P11Session_verify(session, pData, ulDataLen, pSignature, ulSignatureLen);
        });
    });
}

TORVI_P11_EXPORT CK_RV C_VerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    return updateStep(__func__, hSession, pPart, ulPartLen,
                      [&](P11Session* s) { return P11Session_verifyUpdate(s, pPart, ulPartLen); });
}

TORVI_P11_EXPORT CK_RV C_VerifyFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu, pSignature = %p", hSession, static_cast<void*>(pSignature));
        // As in C_Verify, a non-null signature is traced in hexadecimal before the session checks
        // it, and the code returned is the verdict.
        if (pSignature != nullptr)
            QOZ_TRACE_CALL(TraceBytes, 4, "pSignature = %s, ulSignatureLen = %lu", pSignature, ulSignatureLen);
        return withSession(hSession, [&](P11Session* session) {
            return P11Session_verifyFinal(session, pSignature, ulSignatureLen);
        });
    });
}

TORVI_P11_EXPORT CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                           CK_OBJECT_HANDLE hKey)
{
    return keyInit(__func__, hSession, pMechanism, hKey, [](P11Session* s, CK_MECHANISM* m, P11Obj* key) {
        return P11Session_verifyRecoverInit(s, key, m);
    });
}

TORVI_P11_EXPORT CK_RV C_VerifyRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen,
                                       CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen)
{
    // The recovered data is the output and is traced as its length only. The signature is the
    // input here, so it goes through TraceSecureBytes, unlike in C_Verify.
    return dataStep(__func__, {"Signature", "Data", false}, hSession, pSignature, ulSignatureLen, pData, pulDataLen,
                    [&](P11Session* s) {
                        return P11Session_verifyRecover(s, pSignature, ulSignatureLen, pData, pulDataLen);
                    });
}

// Section 11.13: dual-function operations, not offered.

TORVI_P11_EXPORT CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                             CK_ULONG_PTR)
{
    // The data and output parameters are unnamed and never read. refuse answers
    // CKR_FUNCTION_NOT_SUPPORTED for every session handle, valid or not.
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_SUPPORTED);
}

TORVI_P11_EXPORT CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                             CK_ULONG_PTR)
{
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_SUPPORTED);
}

TORVI_P11_EXPORT CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                           CK_ULONG_PTR)
{
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_SUPPORTED);
}

TORVI_P11_EXPORT CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                                             CK_ULONG_PTR)
{
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_SUPPORTED);
}

// Section 11.14: key management. A creating function lists its new object only when the whole flow
// succeeds; on failure the object is destroyed and no handle is issued.

TORVI_P11_EXPORT CK_RV C_GenerateKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                     CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phKey)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        if (pMechanism != nullptr)
            QOZ_TRACE_CALL(TraceMechanism, 4, "pMechanism", pMechanism);
        if (pTemplate != nullptr)
            QOZ_TRACE_CALL(TraceAttributeValues, 4, "pTemplate:", pTemplate, ulCount);
        QOZ_TRACE(4, "phKey = %p", static_cast<void*>(phKey));
        return withSession(hSession, [&](P11Session* session) {
            // The arguments are checked inside withSession, so an invalid session handle is
            // reported before CKR_ARGUMENTS_BAD. A null pTemplate is accepted when ulCount is 0.
            if (pMechanism == nullptr || phKey == nullptr || missing(pTemplate, ulCount))
                return CKR_ARGUMENTS_BAD;
            NewObject key;
            // The object is created before any generation. If creating it fails, its code is
            // returned and P11Obj_createAndGenerateKey is never called.
            if (key.rv() != CKR_OK)
                return key.rv();
            // fail passes the generation code through. On failure, the object is destroyed and
            // phKey is left unwritten, so no handle exists for a key that was not fully generated.
            const CK_RV rv =
                key.fail(P11Obj_createAndGenerateKey(key.get(), pMechanism, pTemplate, ulCount, session));
            if (rv != CKR_OK)
                return rv;
            *phKey = key.handle();
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE_CALL(TraceObject, 4, "*phKey", *phKey);
            return CKR_OK;
        });
    });
}

TORVI_P11_EXPORT CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                         CK_ATTRIBUTE_PTR pPublicKeyTemplate, CK_ULONG ulPublicKeyAttributeCount,
                                         CK_ATTRIBUTE_PTR pPrivateKeyTemplate, CK_ULONG ulPrivateKeyAttributeCount,
                                         CK_OBJECT_HANDLE_PTR phPublicKey, CK_OBJECT_HANDLE_PTR phPrivateKey)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        if (pMechanism != nullptr)
            QOZ_TRACE_CALL(TraceMechanism, 4, "pMechanism", pMechanism);
        if (pPublicKeyTemplate != nullptr)
            QOZ_TRACE_CALL(TraceAttributeValues, 4, "pPublicKeyTemplate:", pPublicKeyTemplate,
                           ulPublicKeyAttributeCount);
        if (pPrivateKeyTemplate != nullptr)
            QOZ_TRACE_CALL(TraceAttributeValues, 4, "pPrivateKeyTemplate:", pPrivateKeyTemplate,
                           ulPrivateKeyAttributeCount);
        QOZ_TRACE(4, "phPublicKey = %p, phPrivateKey = %p", static_cast<void*>(phPublicKey),
                  static_cast<void*>(phPrivateKey));
        return withSession(hSession, [&](P11Session* session) {
            if (pMechanism == nullptr || phPublicKey == nullptr || phPrivateKey == nullptr ||
                missing(pPublicKeyTemplate, ulPublicKeyAttributeCount) ||
                missing(pPrivateKeyTemplate, ulPrivateKeyAttributeCount))
                return CKR_ARGUMENTS_BAD;
            NewObject publicKey;
            // Both objects are created before the pair is generated. If either cannot be created,
            // its code is returned and P11Obj_createAndGenerateKeyPair is never called.
            if (publicKey.rv() != CKR_OK)
                return publicKey.rv();
            NewObject privateKey;
            if (privateKey.rv() != CKR_OK)
                return privateKey.rv();
            CK_RV rv = P11Obj_createAndGenerateKeyPair(publicKey.get(), privateKey.get(), pMechanism,
                                                       pPublicKeyTemplate, ulPublicKeyAttributeCount,
                                                       pPrivateKeyTemplate, ulPrivateKeyAttributeCount, session);
            // Both objects receive the same code. On failure both are discarded and neither handle
            // pointer is written.
            publicKey.fail(rv);
            privateKey.fail(rv);
            if (rv != CKR_OK)
                return rv;
            *phPublicKey = publicKey.handle();
            *phPrivateKey = privateKey.handle();
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE_CALL(TraceObject, 4, "*phPublicKey", *phPublicKey);
            QOZ_TRACE_CALL(TraceObject, 4, "*phPrivateKey", *phPrivateKey);
            return CKR_OK;
        });
    });
}

TORVI_P11_EXPORT CK_RV C_WrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                 CK_OBJECT_HANDLE hWrappingKey, CK_OBJECT_HANDLE hKey, CK_BYTE_PTR pWrappedKey,
                                 CK_ULONG_PTR pulWrappedKeyLen)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        if (pMechanism != nullptr)
            QOZ_TRACE_CALL(TraceMechanism, 4, "pMechanism", pMechanism);
        QOZ_TRACE_CALL(TraceObject, 4, "hWrappingKey", hWrappingKey);
        QOZ_TRACE_CALL(TraceObject, 4, "hKey", hKey);
        QOZ_TRACE(4, "pWrappedKey = %p, *pulWrappedKeyLen = %lu", static_cast<void*>(pWrappedKey),
                  traceLength(pulWrappedKeyLen));
        const CK_RV rv = withSessionAndObject(
            hSession, hWrappingKey, CKR_WRAPPING_KEY_HANDLE_INVALID, [&](P11Session* session, P11Obj* wrappingKey) {
                ObjectRef key;
                const CK_RV found = lookupObject(hKey, &key, CKR_KEY_HANDLE_INVALID);
                if (found != CKR_OK)
                    return found;
                // Arguments are checked only after both lookups. A null pWrappedKey is allowed
                // through, since PKCS#11 uses it to ask for the length. pulWrappedKeyLen, however,
                // must always be given.
                if (pMechanism == nullptr || pulWrappedKeyLen == nullptr)
                    return CKR_ARGUMENTS_BAD;
                return P11Obj_wrapKey(wrappingKey, session, pMechanism, key.get(), pWrappedKey, pulWrappedKeyLen);
            });
        // The wrapped key is traced as its length only, like the other secret outputs, and only on
        // CKR_OK.
        if (rv == CKR_OK)
            traceResult({"", "WrappedKey", false}, pWrappedKey, pulWrappedKeyLen);
        return rv;
    });
}

TORVI_P11_EXPORT CK_RV C_UnwrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                   CK_OBJECT_HANDLE hUnwrappingKey, CK_BYTE_PTR pWrappedKey, CK_ULONG ulWrappedKeyLen,
                                   CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        if (pMechanism != nullptr)
            QOZ_TRACE_CALL(TraceMechanism, 4, "pMechanism", pMechanism);
        QOZ_TRACE_CALL(TraceObject, 4, "hUnwrappingKey", hUnwrappingKey);
        QOZ_TRACE(4, "pWrappedKey = %p", static_cast<void*>(pWrappedKey));
        QOZ_TRACE_CALL(TraceSecureBytes, 4, "*pWrappedKey = %s, ulWrappedKeyLen = %lu", pWrappedKey,
                       pWrappedKey ? ulWrappedKeyLen : 0);
        if (pTemplate != nullptr)
            QOZ_TRACE_CALL(TraceAttributeValues, 4, "pTemplate:", pTemplate, ulAttributeCount);
        QOZ_TRACE(4, "phKey = %p", static_cast<void*>(phKey));
        // The unwrapping key is resolved, with CKR_UNWRAPPING_KEY_HANDLE_INVALID, before any
        // argument check. So a bad handle is reported ahead of CKR_ARGUMENTS_BAD.
        return withSessionAndObject(hSession, hUnwrappingKey, CKR_UNWRAPPING_KEY_HANDLE_INVALID,
                                 [&](P11Session* session, P11Obj* unwrappingKey) {
            // (null, 0) passes for both the wrapped key and the template. A null pointer with a
            // nonzero length for either one is CKR_ARGUMENTS_BAD.
            if (pMechanism == nullptr || phKey == nullptr || missing(pWrappedKey, ulWrappedKeyLen) ||
                missing(pTemplate, ulAttributeCount))
                return CKR_ARGUMENTS_BAD;
            NewObject key;
            if (key.rv() != CKR_OK)
                return key.rv();
            // The unwrap code goes through fail. A failed unwrap therefore leaves the new object
            // discarded and phKey unwritten.
            const CK_RV rv = key.fail(P11Obj_createAndUnwrapKey(unwrappingKey, pMechanism, pTemplate,
                                                                ulAttributeCount, session, pWrappedKey,
                                                                ulWrappedKeyLen, key.get()));
            if (rv != CKR_OK)
                return rv;
            *phKey = key.handle();
            QOZ_TRACE(4, "Out:");
            QOZ_TRACE_CALL(TraceObject, 4, "*phKey", *phKey);
            return CKR_OK;
        });
    });
}

// CKM_SSL3_KEY_AND_MAC_DERIVE returns its keys through the mechanism parameter and leaves the new object
// unlisted: the object is discarded and phKey, which PKCS#11 says is unused then, may be null (it receives
// CK_INVALID_HANDLE when given). Every other mechanism lists the new key, so it needs phKey to report it.
TORVI_P11_EXPORT CK_RV C_DeriveKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                   CK_OBJECT_HANDLE hBaseKey, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount,
                                   CK_OBJECT_HANDLE_PTR phKey)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        QOZ_TRACE(4, "hSession = %lu", hSession);
        if (pMechanism != nullptr)
            QOZ_TRACE_CALL(TraceMechanism, 4, "pMechanism", pMechanism);
        QOZ_TRACE_CALL(TraceObject, 4, "hBaseKey", hBaseKey);
        if (pTemplate != nullptr)
            QOZ_TRACE_CALL(TraceAttributeValues, 4, "pTemplate:", pTemplate, ulAttributeCount);
        QOZ_TRACE(4, "phKey = %p", static_cast<void*>(phKey));
        return withSessionAndObject(hSession, hBaseKey, CKR_KEY_HANDLE_INVALID, [&](P11Session* session, P11Obj* base) {
            if (pMechanism == nullptr || missing(pTemplate, ulAttributeCount))
                return CKR_ARGUMENTS_BAD;
            // Only CKM_SSL3_KEY_AND_MAC_DERIVE skips the phKey check. A null phKey is accepted for
            // that mechanism and is CKR_ARGUMENTS_BAD for every other one.
            const bool unlisted = pMechanism->mechanism == CKM_SSL3_KEY_AND_MAC_DERIVE;
            if (phKey == nullptr && !unlisted)
                return CKR_ARGUMENTS_BAD;
            // The object is created in both cases, since P11Obj_createAndDeriveKey always receives
            // one. For the unlisted mechanism, it is discarded only after a successful derivation.
            NewObject key;
            if (key.rv() != CKR_OK)
                return key.rv();
            CK_RV rv = P11Obj_createAndDeriveKey(base, pMechanism, pTemplate, ulAttributeCount, session, key.get());
            // A failed derivation discards the object, and its code is returned before phKey is
            // touched.
            key.fail(rv);
            if (rv != CKR_OK)
                return rv;
            QOZ_TRACE(4, "Out:");
            // After a successful SSL3 derivation, "Out:" is traced but no handle follows, because
            // the derived keys travel in the mechanism parameter.
            if (unlisted) {
                key.fail(CKR_CANCEL); // never listed: destroyed at scope end
                if (phKey != nullptr)
                    *phKey = 0; // CK_INVALID_HANDLE
                return CKR_OK;
            }
            *phKey = key.handle();
            QOZ_TRACE_CALL(TraceObject, 4, "*phKey", *phKey);
            return CKR_OK;
        });
    });
}

// Section 11.15: random number generation.

TORVI_P11_EXPORT CK_RV C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        // The seed is traced as a pointer and a length only, never as its bytes.
        QOZ_TRACE(4, "hSession = %lu, pSeed = %p, ulSeedLen = %lu", hSession, static_cast<void*>(pSeed), ulSeedLen);
        // Initialization is checked first, then the arguments, and the session last. An
        // uninitialized library reports that code first, then CKR_ARGUMENTS_BAD, then any session
        // error, which is the reverse of C_GenerateRandom's order.
        CK_RV rv = requireInitialized();
        if (rv == CKR_OK && missing(pSeed, ulSeedLen))
            rv = CKR_ARGUMENTS_BAD;
        return rv != CKR_OK ? rv : withSession(hSession, [&](P11Session* session) {
            return P11Session_seedRandom(session, pSeed, ulSeedLen);
        });
    });
}

TORVI_P11_EXPORT CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR RandomData, CK_ULONG ulRandomLen)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        // The random bytes are never traced, neither before nor after generation.
        QOZ_TRACE(4, "hSession = %lu, pRandomData = %p, ulRandomLen = %lu", hSession, static_cast<void*>(RandomData),
                  ulRandomLen);
        return withSession(hSession, [&](P11Session* session) {
            // The argument check runs inside withSession, so an invalid session handle is reported
            // ahead of CKR_ARGUMENTS_BAD. A null buffer with length 0 is passed on to
            // P11Session_generateRandom.
            return missing(RandomData, ulRandomLen) ? CKR_ARGUMENTS_BAD
                                                    : P11Session_generateRandom(session, RandomData, ulRandomLen);
        });
    });
}

// Section 11.16: parallel function management, a legacy that PKCS#11 v2.20 answers this way.

TORVI_P11_EXPORT CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE hSession)
{
    // Both parallel functions answer CKR_FUNCTION_NOT_PARALLEL for any handle without looking the
    // session up.
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_PARALLEL);
}

TORVI_P11_EXPORT CK_RV C_CancelFunction(CK_SESSION_HANDLE hSession)
{
    return refuse(__func__, hSession, CKR_FUNCTION_NOT_PARALLEL);
}

// Section 11.5: the token of slot 0 is always present, so no event ever comes; the call never blocks.
TORVI_P11_EXPORT CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved)
{
    return run(__func__, [&] {
        QOZ_TRACE(4, "In:");
        // pReserved is traced but not passed on. Only flags and pSlot reach
        // P11Token_waitForSlotEvent.
        QOZ_TRACE(4, "flags = %lu, pSlot = %p, pReserved = %p", flags, static_cast<void*>(pSlot), pReserved);
        const CK_RV rv = requireInitialized();
        // requireInitialized gates the call. Before initialization its code is returned, and
        // token() is never reached.
        return rv != CKR_OK ? rv : P11Token_waitForSlotEvent(token(), flags, pSlot);
    });
}
