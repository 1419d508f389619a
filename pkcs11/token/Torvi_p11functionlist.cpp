// The function list of PKCS#11 v2.20 section 11.2: version 2.20 and every entry point in the order of
// CK_FUNCTION_LIST, built from the header's one table of functions. It is constant, so every call (also
// before C_Initialize and after C_Finalize) hands out the same list.
#include "pkcs11/token/Torvi_p11entry.h"

namespace {

const CK_FUNCTION_LIST functionlist = {
    {2, 20},
#define TORVI_P11_LIST_ENTRY(name, params) name,
    CK_EACH_FUNCTION(TORVI_P11_LIST_ENTRY)
#undef TORVI_P11_LIST_ENTRY
};

} // namespace

TORVI_P11_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList)
{
    return p11entry::run(__func__, [&] {
        QOZ_TRACE(4, "ppFunctionList = %p", static_cast<void*>(ppFunctionList));
        if (ppFunctionList == nullptr)
            return CKR_ARGUMENTS_BAD;
        // The standard's prototype hands out a non-const list; callers only read it.
        *ppFunctionList = const_cast<CK_FUNCTION_LIST*>(&functionlist);
        return CKR_OK;
    });
}
