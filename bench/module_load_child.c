/* A host's first contact with a PKCS#11 module, run as its own process by the module-load benchmark: load
 * the module, C_Initialize, C_GetSlotList, C_GetTokenInfo of every slot with a token, C_Finalize, unload.
 * Written in C and linked with nothing but the C library, so the process pays only for the module's own
 * link line.
 *
 *     module_load_child <module path> now|lazy
 *
 * Exits 0 when every call answered CKR_OK, a distinct non-zero status for the first that did not. */
#include "pkcs11/framework/pkcs11.h"

#include <dlfcn.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    void* module = dlopen(argv[1], RTLD_LOCAL | (strcmp(argv[2], "lazy") == 0 ? RTLD_LAZY : RTLD_NOW));
    if (module == NULL)
        return 3;
    CK_C_GetFunctionList getFunctionList = (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList");
    CK_FUNCTION_LIST_PTR functions = NULL;
    if (getFunctionList == NULL || getFunctionList(&functions) != CKR_OK)
        return 4;
    if (functions->C_Initialize(NULL) != CKR_OK)
        return 5;
    CK_SLOT_ID slots[16];
    CK_ULONG count = sizeof slots / sizeof slots[0];
    if (functions->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK)
        return 6;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info;
        if (functions->C_GetTokenInfo(slots[i], &info) != CKR_OK)
            return 7;
    }
    if (functions->C_Finalize(NULL) != CKR_OK)
        return 8;
    dlclose(module);
    return 0;
}
