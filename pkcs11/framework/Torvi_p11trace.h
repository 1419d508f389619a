#pragma once
// The PKCS#11 call trace: the one place that turns calls, arguments and results into text and routes each
// line to the trace logger. Levels: 1 error, 2 info, 3 entry and exit, 4 arguments and results, 5 lock
// steps (never written). A line is only built when it would be written (QOZ_TRACE checks first); secret
// values (data, parts, results, wrapped keys, sensitive attribute values) print as "(removed)" and their
// length.
#include <QString>

#include <atomic>
#include <cstdint>

#include "logging/FileBasedConcurrencyAwareLogger.h"
#include "pkcs11/framework/pkcs11.h"

// Where finished trace lines go: the trace logger of the log manager, or a test's replacement.
class P11TraceSink {
public:
    virtual ~P11TraceSink() = default;
    // Whether a line of that level (1 error, 2 info, 3 and 4 trace) would be written.
    virtual bool admits(int level) const = 0;
    virtual void write(int level, const QString& text) = 0;
};

// Read by every trace call, written by C_Initialize; atomic so that a re-initialisation never tears a read.
struct P11TraceContext {
    std::atomic<int32_t> reserved{0}; // set by nothing
    std::atomic<int32_t> enabled{0};  // 0 before the first C_Initialize, -1 after it
    std::atomic<int32_t> maxLevel{0}; // 0 before, 4 after
};
extern P11TraceContext* pP11TraceContext;

// Starts the trace (every C_Initialize): logging set up from the configuration, the context enabled.
void Qoz_Trace_Init();
void Qoz_Trace_Exit();
// The lock of the trace's start across fork(): taken before it, and given back after it in the parent and in
// the child.
void Qoz_TraceHoldForFork();
void Qoz_TraceReleaseAfterFork();

namespace p11trace_detail {
// A test's replacement for the trace logger, or null.
extern std::atomic<P11TraceSink*> replacementSink;
// The full test behind Qoz_TraceWanted: the context words, the level and the destination's own answer.
bool admits(int level);
} // namespace p11trace_detail

// Whether any line could reach the trace logger now. The usual answer, "no" while logging is off, costs two
// relaxed loads and no call: without a replacement sink and with every logger of the process disabled (the
// log manager's loggers are file loggers), no destination can take a line. An entry point asks it once per
// call and then looks at no line's level when the answer is no.
inline bool Qoz_TraceMayWrite()
{
    using Qoz::Torvi::Logging::Internal::FileBasedConcurrencyAwareLogger;
    return FileBasedConcurrencyAwareLogger::AnyEnabled() ||
           p11trace_detail::replacementSink.load(std::memory_order_relaxed) != nullptr;
}

// Whether a line of that level would reach the trace logger now.
inline bool Qoz_TraceWanted(int level) { return Qoz_TraceMayWrite() && p11trace_detail::admits(level); }

void Qoz_Trace(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void Qoz_Trace(int level, const QString& text);
void Qoz_TraceWithRv(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* format,
                     const char* functionName, CK_RV rv);
void Qoz_TraceBool(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* format,
                   CK_BBOOL value);
void Qoz_TraceBytes(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* format,
                    const void* data, CK_ULONG length);
void Qoz_TraceSecureBytes(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* format,
                          const void* data, CK_ULONG length);
void Qoz_TraceData(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* format,
                   const void* text, CK_ULONG length);
void Qoz_TraceAttributes(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                         const CK_ATTRIBUTE* attributes, CK_ULONG count);
void Qoz_TraceAttributeValues(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                              const CK_ATTRIBUTE* attributes, CK_ULONG count);
void Qoz_TraceAttributeType(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                            CK_ATTRIBUTE_TYPE type);
void Qoz_TraceObject(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                     CK_OBJECT_HANDLE handle);
void Qoz_TraceObjects(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                      const CK_OBJECT_HANDLE* handles, CK_ULONG count);
void Qoz_TraceMechanism(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                        const CK_MECHANISM* mechanism);
void Qoz_TraceInfo(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                   const CK_INFO* info);
void Qoz_TraceTokenInfo(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                        const CK_TOKEN_INFO* info);
void Qoz_TraceSessionInfo(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                          const CK_SESSION_INFO* info);
void Qoz_TraceSlotInfo(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                       const CK_SLOT_INFO* info);
void Qoz_TraceMechInfo(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                       const CK_MECHANISM_INFO* info);
void Qoz_TraceMechanismTypes(int32_t reserved, int32_t enabled, int32_t maxLevel, int level, const char* prefix,
                             const CK_MECHANISM_TYPE* types, CK_ULONG count);

// The context words in the order every trace function takes them.
#define QOZ_TRACE_CONTEXT pP11TraceContext->reserved, pP11TraceContext->enabled, pP11TraceContext->maxLevel
// Calls Qoz_<function> only when a line of that level would be written, so nothing is formatted otherwise.
#define QOZ_TRACE_CALL(function, level, ...)                                                             \
    do {                                                                                                 \
        if (Qoz_TraceWanted(level))                                                                      \
            Qoz_##function(QOZ_TRACE_CONTEXT, level, __VA_ARGS__);                                       \
    } while (0)
#define QOZ_TRACE(level, ...) QOZ_TRACE_CALL(Trace, level, __VA_ARGS__)

// Name tables and value texts.
QString attributeTypeToString(CK_ULONG type);
QString mechanismTypeToString(CK_ULONG type);
QString keyTypetoString(CK_ULONG type);
QString ckrToString(CK_ULONG rv);
QString attributeValueToString(const CK_ATTRIBUTE* attribute);
QString objectHandleToString(CK_OBJECT_HANDLE handle);
QString toHex(const QByteArray& bytes);
QString nibbleToHex(int nibble);

// Where the trace finds the module's token to describe an object handle by: `lend` hands out the token (null
// while there is none) and keeps it alive until `giveBack` gets the loan back, so that a C_Finalize on another
// thread cannot tear it down under the description. The entry points install theirs; until then, or with
// null, there is no token.
struct P11Token;
struct P11TraceTokenLender {
    P11Token* (*lend)(void** loan);
    void (*giveBack)(void* loan);
};
void Qoz_TraceSetTokenLender(const P11TraceTokenLender* lender);

// Replaces where lines go (null restores the log manager's logger); for tests that read the lines.
void Qoz_TraceSetSink(P11TraceSink* sink);

// Entry and exit lines of a framework function: "Entering %s" on construction, and on exit either
// "Exiting %s\n" or, for a failure, "Exiting %s with returncode %s\n" at level 1.
class P11TraceScope {
public:
    explicit P11TraceScope(const char* name) : P11TraceScope(name, true) {}
    // Where the caller has found that the trace could take no line (`traced` false, see Qoz_TraceMayWrite),
    // neither line is looked at.
    P11TraceScope(const char* name, bool traced) : name_(name), traced_(traced)
    {
        if (traced_)
            QOZ_TRACE(3, "Entering %s", name_);
    }
    CK_RV exit(CK_RV rv) const
    {
        if (!traced_)
            return rv;
        if (rv == CKR_OK)
            QOZ_TRACE(3, "Exiting %s\n", name_);
        else
            QOZ_TRACE_CALL(TraceWithRv, 1, "Exiting %s with returncode %s\n", name_, rv);
        return rv;
    }
    const char* name() const { return name_; }

private:
    const char* name_;
    bool traced_;
};
