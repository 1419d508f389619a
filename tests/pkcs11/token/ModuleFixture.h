#pragma once
// The shipped module, loaded with dlopen as a PKCS#11 client loads it, and its function list.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "pkcs11/framework/pkcs11.h"

namespace testmodule {

// The module stays loaded for the whole test process (unloading a Qt-linked library is not what hosts do).
inline void* moduleHandle()
{
    static void* handle = dlopen(TORVI_PKCS11_MODULE, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

inline CK_FUNCTION_LIST* functionList()
{
    void* handle = moduleHandle();
    if (handle == nullptr)
        return nullptr;
    auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    CK_FUNCTION_LIST* list = nullptr;
    return get != nullptr && get(&list) == CKR_OK ? list : nullptr;
}

// Each test starts and ends with the library uninitialised.
class ModuleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        p11 = functionList();
        ASSERT_NE(p11, nullptr) << dlerror();
    }
    void TearDown() override { p11->C_Finalize(nullptr); }

    void initialize() { ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK); }

    CK_SESSION_HANDLE openSession(CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION)
    {
        CK_SESSION_HANDLE session = 0;
        EXPECT_EQ(p11->C_OpenSession(0, flags, nullptr, nullptr, &session), CKR_OK);
        return session;
    }

    CK_FUNCTION_LIST* p11 = nullptr;
};

} // namespace testmodule
