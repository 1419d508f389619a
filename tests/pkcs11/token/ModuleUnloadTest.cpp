// A host that loads the module, initialises and finalises it and unloads it, again and again, gets all its
// memory back each time: under LeakSanitizer (the asan build) nothing of the module stays behind.
//
// The test keeps Qt loaded, as a Qt program would: memory that Qt's own caches hold when Qt itself is
// unloaded is Qt's, not the module's.
#include <gtest/gtest.h>

#include <QtGlobal>

#include <dlfcn.h>

#include "pkcs11/framework/pkcs11.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Loads, initialises, finalises and unloads the module once.
void cycle()
{
    void* module = dlopen(TORVI_PKCS11_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    ASSERT_NE(getFunctionList, nullptr);
    CK_FUNCTION_LIST* p11 = nullptr;
    ASSERT_EQ(getFunctionList(&p11), CKR_OK);
    EXPECT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    ASSERT_EQ(dlclose(module), 0) << dlerror();
}

TEST(ModuleUnload, RepeatedLoadAndUnloadLeavesNothingBehind)
{
    ASSERT_NE(qVersion(), nullptr); // Qt stays loaded between the cycles
    for (int i = 0; i < 100; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle()) << "cycle " << i;
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer's report is above";
#endif
}

} // namespace
