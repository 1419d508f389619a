#pragma once
// What every PKCS#11 entry point shares: the library's state (the initialisation in force, with its one
// token), the common frame (trace of entry and exit, no exception across the C boundary) and the handle
// lookups that yield the code the caller sees.
//
// The entry points take no lock of their own: the framework's operations lock by the model chosen at
// C_Initialize. A call reaches the token only through a LibraryHold, which keeps the token of the
// initialisation in force when the call began for the call's length: C_Finalize on another thread never
// tears it down under the call (see Torvi_p11entry.cpp).
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/framework/P11Types.h"
#include "pkcs11/framework/Torvi_p11trace.h"

// Entry points are exported from the module (its version script lists them); everything else stays hidden.
#define TORVI_P11_EXPORT extern "C" __attribute__((visibility("default")))

namespace p11entry {

struct LibraryInitialization;

// A call's hold on the library: CKR_CRYPTOKI_NOT_INITIALIZED when the call began with the library
// uninitialised (also in a forked child that has not called C_Initialize yet); otherwise the token, which
// stays whole until the hold ends, whatever C_Finalize does meanwhile. Costs an atomic addition and a
// subtraction under a locking model, and nothing more than two reads without locking.
class LibraryHold {
public:
    LibraryHold();
    ~LibraryHold();
    LibraryHold(const LibraryHold&) = delete;
    LibraryHold& operator=(const LibraryHold&) = delete;
    CK_RV rv() const { return token_ ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED; }
    P11Token* token() const { return token_; }

private:
    LibraryInitialization* counted_ = nullptr; // the initialisation the call is counted in on, if any
    P11Token* token_;
};

// An object found by handle, with the reference the lookup handed out; released at scope end.
class ObjectRef {
public:
    ObjectRef() = default;
    ~ObjectRef() { P11Obj_release(obj_); }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    P11Obj** out() { return &obj_; }
    P11Obj* get() const { return obj_; }

private:
    P11Obj* obj_ = nullptr;
};

// A session found by handle, with the reference the lookup handed out; released at scope end, which
// destroys a session that another thread closed meanwhile.
class SessionRef {
public:
    SessionRef() = default;
    ~SessionRef() { P11Session_release(&session_); }
    SessionRef(const SessionRef&) = delete;
    SessionRef& operator=(const SessionRef&) = delete;
    P11Session** out() { return &session_; }
    P11Session* get() const { return session_; }

private:
    P11Session* session_ = nullptr;
};

// The library's life cycle (PKCS#11 v2.20 section 11.4), serialised with each other: C_Initialize's work
// after its trace (the locking model, the token), and C_Finalize's after its argument check.
CK_RV initializeLibrary(CK_VOID_PTR pInitArgs);
CK_RV finalizeLibrary();
// In a forked child: the library uninitialised, its life-cycle lock made anew (see Torvi_forkrules.cpp).
void forgetParentLibrary();

CK_RV lookupSession(P11Token* token, CK_SESSION_HANDLE handle, SessionRef* session);
// An unknown handle gives `invalidCode` (CKR_OBJECT_HANDLE_INVALID, or the key-parameter code of the entry).
CK_RV lookupObject(P11Token* token, CK_OBJECT_HANDLE handle, ObjectRef* object, CK_RV invalidCode);
// Both lookups at once: the session's code first, then the object's as lookupObject gives it. A null
// `session` only checks that the session is open.
CK_RV lookupSessionAndObject(P11Token* token, CK_SESSION_HANDLE sessionHandle, CK_OBJECT_HANDLE objectHandle,
                             SessionRef* session, ObjectRef* object, CK_RV invalidCode);

// A new software object that the entry point owns until the framework lists it. While listed, another
// thread may destroy it (a logout); the extra reference taken here keeps it readable until the handle is read.
class NewObject {
public:
    NewObject();
    ~NewObject();
    NewObject(const NewObject&) = delete;
    NewObject& operator=(const NewObject&) = delete;
    CK_RV rv() const { return rv_; }
    P11Obj* get() const { return obj_; }
    // Marks the flow as failed: the unlisted object is destroyed at scope end.
    CK_RV fail(CK_RV rv);
    CK_OBJECT_HANDLE handle() const { return obj_->handle; }

private:
    P11Obj* obj_ = nullptr;
    CK_RV rv_;
    bool keep_ = true;
};

namespace detail {

template <typename Arguments, typename Body, typename Results>
CK_RV frame(const char* name, bool inLine, Arguments& arguments, Body& body, Results* results) noexcept
{
    try {
        // Whether the trace may take a line at all is decided once per call (C_Initialize starts the trace
        // before its frame): a host without logging pays one look per call, whatever the lines.
        const bool traced = Qoz_TraceMayWrite();
        P11TraceScope scope(name, traced);
        try {
            if (traced) {
                if (inLine)
                    QOZ_TRACE(4, "In:");
                arguments();
            }
            const CK_RV rv = body();
            if (traced && rv == CKR_OK && results != nullptr) {
                QOZ_TRACE(4, "Out:");
                (*results)();
            }
            return scope.exit(rv);
        } catch (const std::bad_alloc&) {
            return scope.exit(CKR_HOST_MEMORY);
        } catch (...) {
            return scope.exit(CKR_GENERAL_ERROR);
        }
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

struct NoResults {
    void operator()() const {}
};

} // namespace detail

// The common frame of an entry point, written once: "Entering" with the name, "In:", the argument lines
// (`arguments`, which read what they show before anything is checked), the body, then on success "Out:" and
// the result lines (`results`), and "Exiting" (or, for a failure, the line with the code's name). Any
// exception becomes CKR_GENERAL_ERROR (CKR_HOST_MEMORY for an allocation failure) and never crosses the C
// boundary.
template <typename Arguments, typename Body, typename Results>
CK_RV run(const char* name, Arguments&& arguments, Body&& body, Results&& results) noexcept
{
    return detail::frame(name, true, arguments, body, &results);
}

// An entry point without result lines: no "Out:" either.
template <typename Arguments, typename Body>
CK_RV run(const char* name, Arguments&& arguments, Body&& body) noexcept
{
    return detail::frame(name, true, arguments, body, static_cast<detail::NoResults*>(nullptr));
}

// C_GetFunctionList's frame, the one without the "In:" line.
template <typename Arguments, typename Body>
CK_RV runWithoutInLine(const char* name, Arguments&& arguments, Body&& body) noexcept
{
    return detail::frame(name, false, arguments, body, static_cast<detail::NoResults*>(nullptr));
}

// The argument line that most functions of a session begin with.
inline void traceSession(CK_SESSION_HANDLE hSession)
{
    QOZ_TRACE(4, "hSession = %lu", hSession);
}

// The mechanism and template arguments, when given.
inline void traceMechanism(CK_MECHANISM_PTR pMechanism)
{
    if (pMechanism != nullptr)
        QOZ_TRACE_CALL(TraceMechanism, 4, "pMechanism", pMechanism);
}
inline void traceTemplate(const char* prefix, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG count)
{
    if (pTemplate != nullptr)
        QOZ_TRACE_CALL(TraceAttributeValues, 4, prefix, pTemplate, count);
}

constexpr CK_SLOT_ID kSlotID = 0; // the module's one slot

// A buffer that its length says is there but whose pointer is null.
inline bool missing(const void* buffer, CK_ULONG length) { return buffer == nullptr && length > 0; }

// The value behind an output-length pointer for the trace, without reading a null one.
inline unsigned long traceLength(const CK_ULONG* length) { return length ? *length : 0UL; }

// Runs `op` with the token after the initialised test.
template <typename Op>
CK_RV withLibrary(Op&& op)
{
    const LibraryHold library;
    return library.rv() != CKR_OK ? library.rv() : op(library.token());
}

// The initialised test, then the slot (only 0 is valid).
template <typename Op>
CK_RV withSlot(CK_SLOT_ID slotID, Op&& op)
{
    return withLibrary([&](P11Token* token) { return slotID != kSlotID ? CKR_SLOT_ID_INVALID : op(token); });
}

// The initialised test, a null output, then the slot: the order PKCS#11 callers expect.
template <typename Op>
CK_RV withSlotOutput(CK_SLOT_ID slotID, const void* out, Op&& op)
{
    return withLibrary([&](P11Token* token) {
        if (out == nullptr)
            return CKR_ARGUMENTS_BAD;
        return slotID != kSlotID ? CKR_SLOT_ID_INVALID : op(token);
    });
}

// Runs `op` with the session of `hSession` on a token the caller holds.
template <typename Op>
CK_RV inSession(P11Token* token, CK_SESSION_HANDLE hSession, Op&& op)
{
    SessionRef session;
    const CK_RV rv = lookupSession(token, hSession, &session);
    return rv != CKR_OK ? rv : op(session.get());
}

// Runs `op` with the session of `hSession` after the initialised test.
template <typename Op>
CK_RV withSession(CK_SESSION_HANDLE hSession, Op&& op)
{
    return withLibrary([&](P11Token* token) { return inSession(token, hSession, op); });
}

// As withSession, and `op` also gets the object of the handle; an unknown handle gives `invalidObjectCode`.
template <typename Op>
CK_RV withSessionAndObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_RV invalidObjectCode, Op&& op)
{
    return withLibrary([&](P11Token* token) {
        SessionRef session;
        ObjectRef object;
        const CK_RV rv = lookupSessionAndObject(token, hSession, hObject, &session, &object, invalidObjectCode);
        return rv != CKR_OK ? rv : op(session.get(), object.get());
    });
}

// As withSessionAndObject for an operation on the object alone: the session is only checked, and not held.
template <typename Op>
CK_RV withObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, Op&& op)
{
    return withLibrary([&](P11Token* token) {
        ObjectRef object;
        const CK_RV rv =
            lookupSessionAndObject(token, hSession, hObject, nullptr, &object, CKR_OBJECT_HANDLE_INVALID);
        return rv != CKR_OK ? rv : op(object.get());
    });
}

// As withObject for a read of the object's attributes (C_GetAttributeValue): `read` gets the object with its
// attributes steady and takes no lock of the object's (P11Token_readObject); the session is only checked. An
// unknown object is CKR_OBJECT_HANDLE_INVALID.
template <typename Read>
CK_RV withSessionAndObjectRead(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, Read&& read)
{
    using Reader = std::remove_reference_t<Read>;
    const P11ObjReader reader = [](P11Obj* object, void* context) { return (*static_cast<Reader*>(context))(object); };
    return withLibrary([&](P11Token* token) { return P11Token_readObject(token, hSession, hObject, reader, &read); });
}

} // namespace p11entry
