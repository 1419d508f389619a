// General-purpose functions (PKCS#11 v2.20 section 11.4): the library's life cycle, its information and the
// function list.
#include <cstring>

#include "pkcs11/token/Torvi_p11entry.h"
#include "pkcs11/token/Torvi_p11info.h"

using namespace p11entry;

namespace {

template <std::size_t N>
void copyField(CK_UTF8CHAR (&to)[N], const Torvi_p11info::TextField<N>& from)
{
    std::memcpy(to, from.data(), N);
}

// Version 2.20 and every entry point in the order of CK_FUNCTION_LIST, from the header's one table of
// functions. It is constant, so every call (also before C_Initialize and after C_Finalize) hands out the
// same list.
const CK_FUNCTION_LIST functionlist = {
    {2, 20},
#define TORVI_P11_LIST_ENTRY(name, params) name,
    CK_EACH_FUNCTION(TORVI_P11_LIST_ENTRY)
#undef TORVI_P11_LIST_ENTRY
};

} // namespace

TORVI_P11_EXPORT CK_RV C_Initialize(CK_VOID_PTR pInitArgs)
{
    // Every call starts the trace afresh from the configuration, before anything else.
    try {
        Qoz_Trace_Init();
    } catch (...) {
        return CKR_HOST_MEMORY; // setting up the log can only fail for want of memory
    }
    return run(
        __func__, [&] { QOZ_TRACE(4, "pInitArgs = %p", pInitArgs); }, [&] { return initializeLibrary(pInitArgs); });
}

// CKR_OK exactly when the library is finalised; calls still running on its token end as they would have.
TORVI_P11_EXPORT CK_RV C_Finalize(CK_VOID_PTR pReserved)
{
    const CK_RV result = run(
        __func__, [&] { QOZ_TRACE(4, "pReserved = %p", pReserved); },
        [&] { return pReserved != nullptr ? CKR_ARGUMENTS_BAD : finalizeLibrary(); });
    if (result == CKR_OK) {
        try {
            Qoz_Trace_Exit();
        } catch (...) {
            // The token is gone already; a trace that cannot close changes nothing for the caller.
        }
    }
    return result;
}

TORVI_P11_EXPORT CK_RV C_GetInfo(CK_INFO_PTR pInfo)
{
    return run(
        __func__, [&] { QOZ_TRACE(4, "pInfo = %p", static_cast<void*>(pInfo)); },
        [&] {
            if (pInfo == nullptr)
                return CKR_ARGUMENTS_BAD;
            return withLibrary([&](P11Token*) {
                std::memset(pInfo, 0, sizeof *pInfo);
                pInfo->cryptokiVersion = Torvi_p11info::cryptokiVersion;
                copyField(pInfo->manufacturerID, Torvi_p11info::manufacturerID);
                pInfo->flags = 0;
                copyField(pInfo->libraryDescription, Torvi_p11info::libraryDescription);
                pInfo->libraryVersion = Torvi_p11info::libraryVersion;
                return CKR_OK;
            });
        },
        [&] { QOZ_TRACE_CALL(TraceInfo, 4, "pInfo", pInfo); });
}

TORVI_P11_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList)
{
    return runWithoutInLine(
        __func__, [&] { QOZ_TRACE(4, "ppFunctionList = %p", static_cast<void*>(ppFunctionList)); },
        [&] {
            if (ppFunctionList == nullptr)
                return CKR_ARGUMENTS_BAD;
            // The standard's prototype hands out a non-const list; callers only read it.
            *ppFunctionList = const_cast<CK_FUNCTION_LIST*>(&functionlist);
            return CKR_OK;
        });
}
