#pragma once
// A PKCS#11 module as a client meets it: loaded with dlopen, its function list from C_GetFunctionList, then
// initialised and a session opened. Nothing can be measured without them, so every failure ends the benchmark
// with a message naming the step.
#include <string>

#include "pkcs11/framework/pkcs11.h"

namespace benchsupport {

[[noreturn]] void fail(const std::string& what);

CK_FUNCTION_LIST* loadModule(const char* path);

// C_Initialize's arguments for the module's own locking (CKF_OS_LOCKING_OK), with `reserved` as a module
// may ask for its own settings there.
CK_C_INITIALIZE_ARGS osLocking(void* reserved = nullptr);
// C_Initialize with `args` (null: no locking); `module` names the module in the message.
void initializeModule(CK_FUNCTION_LIST* p11, CK_C_INITIALIZE_ARGS* args, const std::string& module);

// The first slot that holds a token.
CK_SLOT_ID firstTokenSlot(CK_FUNCTION_LIST* p11);
CK_SESSION_HANDLE openSession(CK_FUNCTION_LIST* p11, CK_SLOT_ID slot, CK_FLAGS flags);

} // namespace benchsupport
