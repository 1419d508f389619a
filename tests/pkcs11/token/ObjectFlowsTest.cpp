// Object handles through the entry points: what a creation reports, what a refused one leaves, and how a
// read of several entries reports the first of several problems.
#include <string>
#include <vector>

#include "ModuleFixture.h"

namespace {

using testmodule::ModuleFixture;

// Each test starts with the module initialised and one session open, which the test methods and
// findAll use.
class ObjectFlows : public ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        initialize();
        session = openSession();
    }

    // An empty template matches every object the session sees, read in batches of 8 until a batch
    // returns none. For example, 9 objects take calls that return 8, 1 and 0.
    std::vector<CK_OBJECT_HANDLE> findAll()
    {
        std::vector<CK_OBJECT_HANDLE> all;
        EXPECT_EQ(p11->C_FindObjectsInit(session, nullptr, 0), CKR_OK);
        CK_OBJECT_HANDLE batch[8];
        CK_ULONG found = 0;
        do {
            EXPECT_EQ(p11->C_FindObjects(session, batch, 8, &found), CKR_OK);
            all.insert(all.end(), batch, batch + found);
        } while (found > 0);
        EXPECT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
        return all;
    }

    CK_SESSION_HANDLE session = 0;
};

// These values sit at file scope so the pointers that templates hold stay valid for every call.
CK_OBJECT_CLASS dataClass = CKO_DATA;
CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
CK_CERTIFICATE_TYPE x509 = CKC_X_509;
CK_BBOOL no = CK_FALSE;
char labelText[] = "flow";

TEST_F(ObjectFlows, CreateFindReadDestroy)
{
    // CKA_TOKEN false makes it a session object; the label length 4 covers "flow" without its
    // terminating zero.
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &no, 1}, {CKA_LABEL, labelText, 4}};
    CK_OBJECT_HANDLE object = 0;
    ASSERT_EQ(p11->C_CreateObject(session, templ, 3, &object), CKR_OK);
    EXPECT_NE(object, 0u);
    // Only this handle is found, so the session held no objects before it.
    EXPECT_EQ(findAll(), std::vector<CK_OBJECT_HANDLE>{object});

    CK_OBJECT_HANDLE copy = 0;
    char copyLabel[] = "copy";
    CK_ATTRIBUTE relabel{CKA_LABEL, copyLabel, 4};
    // The copy takes its label from the one-entry template and its other attributes from object.
    ASSERT_EQ(p11->C_CopyObject(session, object, &relabel, 1, &copy), CKR_OK);
    char read[8];
    CK_ATTRIBUTE label{CKA_LABEL, read, sizeof read};
    ASSERT_EQ(p11->C_GetAttributeValue(session, copy, &label, 1), CKR_OK);
    // The module sets ulValueLen to the label's length, 4, so the string reads exactly "copy".
    EXPECT_EQ(std::string(read, label.ulValueLen), "copy");

    EXPECT_EQ(p11->C_DestroyObject(session, object), CKR_OK);
    // A second destroy of the same handle is refused, and the copy survives its source.
    EXPECT_EQ(p11->C_DestroyObject(session, object), CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(findAll(), std::vector<CK_OBJECT_HANDLE>{copy});
}

TEST_F(ObjectFlows, RefusedCreationIssuesNoHandleAndLeavesNoObject)
{
    CK_OBJECT_CLASS hardware = CKO_HW_FEATURE;
    CK_ATTRIBUTE refused[] = {{CKA_CLASS, &hardware, sizeof hardware}};
    // The handle is preset to 77 so the test can tell whether a refused call wrote it.
    CK_OBJECT_HANDLE object = 77;
    EXPECT_EQ(p11->C_CreateObject(session, refused, 1, &object), CKR_ATTRIBUTE_VALUE_INVALID);
    EXPECT_EQ(object, 77u) << "no handle is reported";
    // Refused only at completion, after the template was set on the new object.
    CK_ATTRIBUTE incomplete[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                                 {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
                                 {CKA_SUBJECT, labelText, 4}};
    EXPECT_EQ(p11->C_CreateObject(session, incomplete, 3, &object), CKR_TEMPLATE_INCOMPLETE);
    // Neither refused creation left an object behind.
    EXPECT_TRUE(findAll().empty());

    CK_MECHANISM xorDerive{CKM_XOR_BASE_AND_DATA, nullptr, 0};
    // An empty template (count 0) is refused as incomplete.
    ASSERT_EQ(p11->C_CreateObject(session, refused + 0, 0, &object), CKR_TEMPLATE_INCOMPLETE);
    CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass}};
    ASSERT_EQ(p11->C_CreateObject(session, data, 1, &object), CKR_OK);
    // A null handle pointer for the derived key is refused, and the count of 1 below shows that
    // only the data object exists.
    EXPECT_EQ(p11->C_DeriveKey(session, &xorDerive, object, nullptr, 0, nullptr), CKR_ARGUMENTS_BAD)
        << "a derived key that would be listed needs a handle to report it";
    EXPECT_EQ(findAll().size(), 1u);
}

TEST_F(ObjectFlows, ReadingSeveralEntriesReportsTheFirstProblemAndFillsTheRest)
{
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_LABEL, labelText, 4}};
    CK_OBJECT_HANDLE object = 0;
    ASSERT_EQ(p11->C_CreateObject(session, templ, 2, &object), CKR_OK);
    char small[2], big[16];
    // The first entry's type is refused, and the second entry's 2-byte buffer cannot hold the
    // 4-byte label "flow"; the third entry has room for it.
    CK_ATTRIBUTE read[] = {{0x80000123UL, big, sizeof big}, {CKA_LABEL, small, sizeof small}, {CKA_LABEL, big, sizeof big}};
    // Only the first problem's code is returned, although the second entry fails too, and the
    // third entry is still filled.
    EXPECT_EQ(p11->C_GetAttributeValue(session, object, read, 3), CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_EQ(read[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(read[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(std::string(big, read[2].ulValueLen), "flow");
}

} // namespace
