/*
 * Helpers for the PKCS#11 benchmarks: load a module and fetch its function list, build initialise
 * arguments that allow OS locking, initialise the module, find the first slot with a token and
 * open a session. On failure each helper prints a message and exits the process, so callers never
 * see an error value.
 */
#include "Pkcs11Module.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace benchsupport {

void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

CK_FUNCTION_LIST* loadModule(const char* path)
{
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than in the
    // middle of a timed run.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    auto getList = handle ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList")) : nullptr;
    CK_FUNCTION_LIST* functions = nullptr;
    if (getList == nullptr || getList(&functions) != CKR_OK)
        fail(std::string("cannot load ") + path);
    return functions;
}

CK_C_INITIALIZE_ARGS osLocking(void* reserved)
{
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    args.pReserved = reserved;
    return args;
}

void initializeModule(CK_FUNCTION_LIST* p11, CK_C_INITIALIZE_ARGS* args, const std::string& module)
{
    if (p11->C_Initialize(args) != CKR_OK)
        fail("cannot initialise " + module);
}

CK_SLOT_ID firstTokenSlot(CK_FUNCTION_LIST* p11)
{
    CK_SLOT_ID slots[8];
    CK_ULONG count = 8;
    // CK_TRUE lists only slots with a token present. On input, count is the array's capacity of 8;
    // on return it is the number written.
    if (p11->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK || count == 0)
        fail("no slot with a token");
    return slots[0];
}

CK_SESSION_HANDLE openSession(CK_FUNCTION_LIST* p11, CK_SLOT_ID slot, CK_FLAGS flags)
{
    CK_SESSION_HANDLE session = 0;
    if (p11->C_OpenSession(slot, flags, nullptr, nullptr, &session) != CKR_OK)
        fail("cannot open a session");
    return session;
}

} // namespace benchsupport
