#pragma once
// A token built under a chosen locking model, with helpers that drive the framework's functions as the
// entry points do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDB.h"
#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11ObjFlows.h"
#include "pkcs11/framework/P11Obj_SW.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"

namespace testp11 {

inline CK_C_INITIALIZE_ARGS osLocking()
{
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    return args;
}

class TokenFixture : public ::testing::Test {
protected:
    void SetUp() override { build(osLocking()); }
    void TearDown() override { ASSERT_EQ(P11Token_destruct(&token), CKR_OK); }

    void build(CK_C_INITIALIZE_ARGS args)
    {
        fakedb::settings() = fakedb::Settings{};
        ASSERT_EQ(P11_InitializeMutexFuncs(&args), CKR_OK);
        ASSERT_EQ(P11Token_construct(&token), CKR_OK);
    }

    P11Session* open(CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION)
    {
        P11Session* session = nullptr;
        EXPECT_EQ(P11Token_openSession(token, flags, nullptr, nullptr, &session), CKR_OK);
        return session;
    }

    // A session object made through the create flow: a data object with a label (and CKA_PRIVATE).
    CK_OBJECT_HANDLE create(P11Session* session, const std::string& label, bool isPrivate = false)
    {
        CK_OBJECT_CLASS dataClass = CKO_DATA;
        CK_BBOOL priv = isPrivate ? CK_TRUE : CK_FALSE;
        CK_BBOOL no = CK_FALSE;
        CK_ATTRIBUTE templ[] = {
            {CKA_CLASS, &dataClass, sizeof dataClass},
            {CKA_TOKEN, &no, sizeof no},
            {CKA_PRIVATE, &priv, sizeof priv},
            {CKA_LABEL, const_cast<char*>(label.data()), label.size()},
        };
        P11Obj* obj = nullptr;
        EXPECT_EQ(P11Obj_SW_construct(&obj), CKR_OK);
        P11Obj_retain(obj); // once added, another thread may destroy it (a logout) before its handle is read
        const CK_RV rv = P11Obj_createObject(obj, templ, 4, session);
        const CK_OBJECT_HANDLE handle = rv == CKR_OK ? obj->handle : 0;
        if (rv != CKR_OK)
            P11Obj_release(obj);
        P11Obj_release(obj);
        return handle;
    }

    // The handles that a whole find with that template returns.
    std::vector<CK_OBJECT_HANDLE> find(P11Session* session, std::vector<CK_ATTRIBUTE> templ = {})
    {
        std::vector<CK_OBJECT_HANDLE> all;
        EXPECT_EQ(P11Session_findObjectsInit(session, templ.data(), templ.size()), CKR_OK);
        CK_OBJECT_HANDLE batch[4];
        CK_ULONG found = 0;
        do {
            EXPECT_EQ(P11Session_findObjects(session, batch, 4, &found), CKR_OK);
            all.insert(all.end(), batch, batch + found);
        } while (found > 0);
        EXPECT_EQ(P11Session_findObjectsFinal(session), CKR_OK);
        return all;
    }

    std::string label(CK_OBJECT_HANDLE handle)
    {
        P11Obj* obj = nullptr;
        if (P11Token_objectHandleToPointer(token, handle, &obj) != CKR_OK)
            return "<invalid>";
        char buffer[64] = {};
        CK_ATTRIBUTE attribute{CKA_LABEL, buffer, sizeof buffer};
        const CK_RV rv = P11Obj_getAttributeValues(obj, &attribute, 1);
        P11Obj_release(obj);
        return rv == CKR_OK ? std::string(buffer, attribute.ulValueLen) : "<none>";
    }

    // The label as C_GetAttributeValue reads it in the session: in place, without a reference of the caller's.
    std::string readLabel(P11Session* session, CK_OBJECT_HANDLE handle, CK_RV* rv = nullptr)
    {
        struct Read {
            char buffer[64];
            CK_ULONG length;
        } read{};
        const auto readLabelOf = [](P11Obj* obj, void* context) {
            auto* r = static_cast<Read*>(context);
            CK_ATTRIBUTE attribute{CKA_LABEL, r->buffer, sizeof r->buffer};
            const CK_RV result = P11Obj_getAttributeValuesInlock(obj, &attribute, 1);
            r->length = attribute.ulValueLen;
            return result;
        };
        const CK_RV result = P11Token_readObject(token, session->handle, handle, readLabelOf, &read);
        if (rv != nullptr)
            *rv = result;
        return result == CKR_OK ? std::string(read.buffer, read.length) : "<none>";
    }

    P11Token* token = nullptr;
};

} // namespace testp11
