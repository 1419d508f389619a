#pragma once
// The shapes that the cryptographic entry points share (PKCS#11 v2.20 sections 11.8 to 11.16): an
// Init with a key, a step with input and output under the standard length protocol, an update with input
// only, a final with output only, and the one answer of a function not offered. Each traces its arguments
// and results by the names of its own buffers.
// Secret inputs and outputs are traced only as their lengths; signatures and C_Digest's digest in
// hexadecimal.
//
// The steps pass the caller's pointers on unchecked: the session checks them under its lock, so that
// unusable arguments are an answer of the active operation, which ends it or not by its rules.
#include <initializer_list>
#include <string>

#include "pkcs11/framework/P11Session.h"
#include "pkcs11/token/Torvi_p11entry.h"

namespace p11entry {

// How a step's buffers are named in its trace lines ("Data" gives pData, ulDataLen, pulDataLen), and whether
// its output may be shown (signatures and C_Digest's digest, in hexadecimal) or only its length.
struct StepNames {
    const char* in;
    const char* out;
    bool outShown;
};

inline std::string traceFormat(std::initializer_list<const char*> parts)
{
    std::string text;
    for (const char* part : parts)
        text += part;
    return text;
}

// The result line of a step's output.
inline void traceOutput(const StepNames& names, const CK_BYTE* out, const CK_ULONG* outLen)
{
    const std::string format = traceFormat({"*p", names.out, " = %s, *pul", names.out, "Len = %lu"});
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
    return run(
        name,
        [&] {
            traceSession(hSession);
            traceMechanism(pMechanism);
            QOZ_TRACE_CALL(TraceObject, 4, "hKey", hKey);
        },
        [&] {
            return withSessionAndObject(hSession, hKey, CKR_KEY_HANDLE_INVALID,
                                        [&](P11Session* session, P11Obj* key) {
                                            return pMechanism ? init(session, pMechanism, key) : CKR_ARGUMENTS_BAD;
                                        });
        });
}

// Steps that take input and return output under the standard length protocol.
template <typename Step>
CK_RV dataStep(const char* name, const StepNames& names, CK_SESSION_HANDLE hSession, CK_BYTE_PTR in,
               CK_ULONG inLen, CK_BYTE_PTR out, CK_ULONG_PTR outLen, Step step)
{
    return run(
        name,
        [&] {
            QOZ_TRACE(4, traceFormat({"hSession = %lu, p", names.in, " = %p"}).c_str(), hSession,
                      static_cast<void*>(in));
            QOZ_TRACE_CALL(TraceSecureBytes, 4, traceFormat({"*p", names.in, " = %s, ul", names.in, "Len = %lu"}).c_str(),
                           in, in ? inLen : 0);
            QOZ_TRACE(4, traceFormat({"p", names.out, " = %p, *pul", names.out, "Len = %lu"}).c_str(),
                      static_cast<void*>(out), traceLength(outLen));
        },
        [&] { return withSession(hSession, step); }, [&] { traceOutput(names, out, outLen); });
}

// Steps that only take input (the update functions of digests, signatures and verification).
template <typename Step>
CK_RV updateStep(const char* name, CK_SESSION_HANDLE hSession, CK_BYTE_PTR part, CK_ULONG partLen, Step step)
{
    return run(
        name,
        [&] {
            QOZ_TRACE(4, "hSession = %lu, pPart = %p", hSession, static_cast<void*>(part));
            QOZ_TRACE_CALL(TraceSecureBytes, 4, "*pPart = %s, ulPartLen = %lu", part, part ? partLen : 0);
        },
        [&] { return withSession(hSession, step); });
}

// Final steps that return output only.
template <typename Step>
CK_RV finalStep(const char* name, const StepNames& names, CK_SESSION_HANDLE hSession, CK_BYTE_PTR out,
                CK_ULONG_PTR outLen, Step step)
{
    return run(
        name,
        [&] {
            traceSession(hSession);
            QOZ_TRACE(4, traceFormat({"p", names.out, " = %p, *pul", names.out, "Len = %lu"}).c_str(),
                      static_cast<void*>(out), traceLength(outLen));
        },
        [&] { return withSession(hSession, step); }, [&] { traceOutput(names, out, outLen); });
}

// The functions that always refuse with one code, in every state.
inline CK_RV refuse(const char* name, CK_SESSION_HANDLE hSession, CK_RV code)
{
    return run(name, [&] { traceSession(hSession); }, [&] { return code; });
}

} // namespace p11entry
