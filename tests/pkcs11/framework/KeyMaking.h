/*
 * Adds to the software-key fixture wrappers around the key generation, pair generation,
 * derivation, create and handle-lookup flows, plus static readers that return one attribute as
 * bytes, an unsigned long or a boolean. Each wrapper turns its Template into an attribute array
 * that lives across the call that reads it. Objects that come out of a successful flow are
 * appended to the fixture's keys list: directly for pairs and lookups, and through makeObject for
 * single keys.
 */
#pragma once
// Keys made through the generation flows, and typed reads of their attributes, for the generation,
// derivation and wrapping suites.
#include "AttributeTemplate.h"
#include "SoftwareKeys.h"

namespace testp11 {

// Takes the left side by value and appends the right side to that copy, so neither argument
// changes: {1, 2} + {3} gives {1, 2, 3}.
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class KeyMakingFixture : public SoftwareKeyFixture {
protected:
    // C_GenerateKey's flow on a new object; the object when it succeeded.
    CK_RV generate(CK_MECHANISM mechanism, Template templ, P11Obj** made = nullptr)
    {
        // Kept in a local because the lambda passes a pointer into this array, and that pointer
        // must stay valid while makeObject runs it.
        auto attributes = templ.attributes();
        return makeObject(
            [&](P11Obj* obj) {
                return P11Obj_createAndGenerateKey(obj, &mechanism, attributes.data(), attributes.size(), session);
            },
            made);
    }

    CK_RV generatePair(CK_MECHANISM mechanism, Template publicTempl, Template privateTempl, P11Obj** publicKey,
                       P11Obj** privateKey)
    {
        auto pub = publicTempl.attributes();
        auto priv = privateTempl.attributes();
        P11Obj *publicObj = nullptr, *privateObj = nullptr;
        // Each object gets one reference from construction and one from the retain below, which is
        // why the failure path releases each twice.
        EXPECT_EQ(P11Obj_SW_construct(&publicObj), CKR_OK);
        EXPECT_EQ(P11Obj_SW_construct(&privateObj), CKR_OK);
        P11Obj_retain(publicObj);
        P11Obj_retain(privateObj);
        const CK_RV rv = P11Obj_createAndGenerateKeyPair(publicObj, privateObj, &mechanism, pub.data(), pub.size(),
                                                         priv.data(), priv.size(), session);
        // On failure nothing is listed and neither output pointer is written, so callers see their
        // own initial values.
        if (rv != CKR_OK) {
            for (P11Obj* obj : {publicObj, privateObj}) {
                P11Obj_release(obj);
                P11Obj_release(obj);
            }
            return rv;
        }
        keys.push_back(publicObj);
        keys.push_back(privateObj);
        *publicKey = publicObj;
        *privateKey = privateObj;
        return rv;
    }

    // C_DeriveKey's flow on a new object; the object when it succeeded and was listed.
    CK_RV derive(P11Obj* base, CK_MECHANISM mechanism, Template templ, P11Obj** made = nullptr)
    {
        auto attributes = templ.attributes();
        // makeObject's third argument is false only for CKM_SSL3_KEY_AND_MAC_DERIVE and true for
        // every other mechanism.
        return makeObject(
            [&](P11Obj* obj) {
                return P11Obj_createAndDeriveKey(base, &mechanism, attributes.data(), attributes.size(), session,
                                                 obj);
            },
            made, mechanism.mechanism != CKM_SSL3_KEY_AND_MAC_DERIVE);
    }

    // A session object made by the create flow from the template.
    P11Obj* create(Template templ) { return createObject(templ.attributes()); }

    P11Obj* object(CK_OBJECT_HANDLE handle)
    {
        P11Obj* obj = nullptr;
        // If the lookup fails, obj stays null and is not added to keys.
        EXPECT_EQ(P11Token_objectHandleToPointer(token, handle, &obj), CKR_OK);
        if (obj != nullptr)
            keys.push_back(obj);
        return obj;
    }

    // Asks for the size first and sizes the buffer to it; if that query fails, size stays 0 and
    // the result is empty.
    static Bytes value(P11Obj* obj, CK_ATTRIBUTE_TYPE type)
    {
        CK_ULONG size = 0;
        EXPECT_EQ(P11Obj_getAttributeSize(obj, type, &size), CKR_OK) << "attribute 0x" << std::hex << type;
        Bytes out(size);
        EXPECT_EQ(P11Obj_getValue(obj, type, out.data(), &size), CKR_OK);
        return out;
    }
    static CK_ULONG ulong(P11Obj* obj, CK_ATTRIBUTE_TYPE type)
    {
        // Starts at all ones, so a failed read is not taken for a stored zero.
        CK_ULONG v = ~0UL;
        EXPECT_EQ(P11Obj_getUlongValue(obj, type, &v), CKR_OK);
        return v;
    }
    static bool flag(P11Obj* obj, CK_ATTRIBUTE_TYPE type)
    {
        CK_BBOOL v = CK_FALSE;
        EXPECT_EQ(P11Obj_getBoolValue(obj, type, &v), CKR_OK);
        return v == CK_TRUE;
    }

    // A session private key that needs no login.
    static Template privateTemplate() { return Template().flag(CKA_TOKEN, false).flag(CKA_PRIVATE, false); }
    // A session key that may be extracted, so its CKA_VALUE can be read back.
    static Template secretTemplate() { return Template().flag(CKA_TOKEN, false).flag(CKA_EXTRACTABLE, true); }
};

} // namespace testp11
