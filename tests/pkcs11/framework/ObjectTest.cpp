// The object model: attribute slots, the attribute length protocol, typed values, object lists and their
// refresh, finds, and the object flows.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "TokenFixture.h"
#include "pkcs11/framework/P11AttrObj.h"
#include "pkcs11/framework/P11FindContext.h"
#include "pkcs11/framework/P11ObjList.h"

namespace {

using testp11::TokenFixture;

// Constructs a software-class object and expects CKR_OK. The destructor hands it to
// P11Obj_destruct, so the object is released even when an ASSERT leaves the test early.
struct SwObject {
    SwObject() { EXPECT_EQ(P11Obj_SW_construct(&obj), CKR_OK); }
    ~SwObject() { P11Obj_destruct(&obj); }
    P11Obj* obj = nullptr;
};

// Each row writes a one-byte value of its type into both the attribute store and a software
// object. The expected code shows whether that map has a slot for the type. The loop at the end
// requires P11_attrObjSlotOf and P11_attrObjSlotType to be inverse over every slot from 0 to
// kP11AttrObjSlotCount.
TEST(AttributeSlots, BoundariesOfBothMaps)
{
    // One type with the answer each of the two maps must give.
    struct Row {
        CK_ATTRIBUTE_TYPE type;
        bool software; // the software class has a slot
        bool store;    // the attribute store has a slot
    };
    const Row rows[] = {
        {CKA_CLASS, true, true},
        {CKA_HAS_RESET, true, true},             // the last low type
        {0x30F, false, false},                   // inside the table, no slot
        {0x310, false, false},                   // past the table
        {CKA_KEY_GEN_MECHANISM, true, true},
        {CKA_WRAP_TEMPLATE, false, false},
        {CKA_TRUST_DIGITAL_SIGNATURE, false, true},
        {CKA_TRUST_STEP_UP_APPROVED, false, true},
        {CKA_TRUST_STEP_UP_APPROVED + 1, false, false},
        {CKA_CERT_MD5_HASH, false, true},
        {CKA_VENDOR_DEFINED, false, false},
    };
    // Starts null so the check after destruct can see that P11AttrObj_destruct resets the caller's
    // pointer to null.
    P11AttrObj* store = nullptr;
    ASSERT_EQ(P11AttrObj_construct(&store), CKR_OK);
    SwObject sw;
    CK_BYTE byte = 1;
    for (const Row& row : rows) {
        // Only the presence of a slot is under test, so every row shares the same one-byte value.
        CK_ATTRIBUTE a{row.type, &byte, 1};
        EXPECT_EQ(P11AttrObj_setAttribute(store, &a), row.store ? CKR_OK : CKR_ATTRIBUTE_TYPE_INVALID) << row.type;
        EXPECT_EQ(P11Obj_SW_setAttribute(sw.obj, &a), row.software ? CKR_OK : CKR_ATTRIBUTE_TYPE_INVALID) << row.type;
    }
    // Two types are pinned to fixed slot indexes, so a change to the store's slot layout fails
    // here before any round trip.
    EXPECT_EQ(P11_attrObjSlotOf(CKA_TRUST_DIGITAL_SIGNATURE), 66);
    EXPECT_EQ(P11_attrObjSlotOf(CKA_CERT_MD5_HASH), 83);
    // Each slot index maps to a type and back to the same index; a duplicate or gap in either
    // table breaks this.
    for (int slot = 0; slot < kP11AttrObjSlotCount; ++slot)
        EXPECT_EQ(P11_attrObjSlotOf(P11_attrObjSlotType(slot)), slot);
    P11AttrObj_destruct(&store);
    EXPECT_EQ(store, nullptr);
}

// C_GetAttributeValue for one attribute (PKCS#11 v2.20 section 11.7), on both stores.
TEST(AttributeLengthProtocol, Table)
{
    SwObject sw;
    P11AttrObj* store = nullptr;
    ASSERT_EQ(P11AttrObj_construct(&store), CKR_OK);
    char id[] = "abcd";
    // CKA_ID holds the four letters without the string's terminating NUL. CKA_APPLICATION is set
    // with a null pointer and length 0, so it is present but empty. CKA_LABEL is never set.
    CK_ATTRIBUTE stored[] = {{CKA_ID, id, 4}, {CKA_APPLICATION, nullptr, 0}};
    for (CK_ATTRIBUTE& a : stored) {
        ASSERT_EQ(P11Obj_SW_setAttribute(sw.obj, &a), CKR_OK);
        ASSERT_EQ(P11AttrObj_setAttribute(store, &a), CKR_OK);
    }
    // what labels failures; buffer picks a buffer or a null pValue (a length query); length is the
    // ulValueLen passed in; rv and lengthAfter are the expected code and ulValueLen.
    struct Row {
        const char* what;
        CK_ATTRIBUTE_TYPE type;
        bool buffer;
        CK_ULONG length;
        CK_RV rv;
        CK_ULONG lengthAfter;
    };
    // Tracing CKA_ID, four bytes stored: a query or a buffer of 4 or 9 gets CKR_OK and length 4. A
    // buffer of 3 gets CKR_BUFFER_TOO_SMALL and CK_UNAVAILABLE_INFORMATION. An unset type and a
    // type without a slot both answer CKR_ATTRIBUTE_TYPE_INVALID.
    const Row rows[] = {
        {"length query", CKA_ID, false, 0, CKR_OK, 4},
        {"exact buffer", CKA_ID, true, 4, CKR_OK, 4},
        {"larger buffer", CKA_ID, true, 9, CKR_OK, 4},
        {"short buffer", CKA_ID, true, 3, CKR_BUFFER_TOO_SMALL, CK_UNAVAILABLE_INFORMATION},
        {"empty value is present", CKA_APPLICATION, true, 8, CKR_OK, 0},
        {"unset supported type", CKA_LABEL, true, 8, CKR_ATTRIBUTE_TYPE_INVALID, CK_UNAVAILABLE_INFORMATION},
        {"type without a slot", 0x310, false, 0, CKR_ATTRIBUTE_TYPE_INVALID, CK_UNAVAILABLE_INFORMATION},
    };
    for (const Row& row : rows) {
        // Every row runs on the software object and on the attribute store, so both must keep the
        // same protocol.
        for (bool software : {true, false}) {
            char buffer[16];
            // The '#' fill lets the check below see that exactly four bytes were written, even
            // into the 9-byte buffer.
            std::memset(buffer, '#', sizeof buffer);
            CK_ATTRIBUTE a{row.type, row.buffer ? buffer : nullptr, row.length};
            const CK_RV rv = software ? P11Obj_SW_getAttribute(sw.obj, &a) : P11AttrObj_getAttribute(store, &a);
            EXPECT_EQ(rv, row.rv) << row.what;
            EXPECT_EQ(a.ulValueLen, row.lengthAfter) << row.what;
            // Only successful CKA_ID reads into a buffer have bytes to check: "abcd" followed by
            // the untouched '#'.
            if (rv == CKR_OK && row.buffer && row.type == CKA_ID) {
                EXPECT_EQ(std::string(buffer, 5), "abcd#") << row.what;
            }
        }
    }
    P11AttrObj_destruct(&store);
}

TEST(SoftwareObject, SettingCountingEnumeratingAndCopying)
{
    SwObject sw;
    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    char v1[] = "first", v2[] = "second";
    // value1 and value2 share CKA_VALUE, so the second set replaces the first rather than adding a
    // slot.
    CK_ATTRIBUTE value1{CKA_VALUE, v1, 5}, value2{CKA_VALUE, v2, 6}, cls{CKA_CLASS, &secret, sizeof secret};
    ASSERT_EQ(P11Obj_SW_setAttribute(sw.obj, &value1), CKR_OK);
    ASSERT_EQ(P11Obj_SW_setAttribute(sw.obj, &value2), CKR_OK);
    CK_ULONG count = 0;
    P11Obj_SW_getAttributeCount(sw.obj, &count);
    EXPECT_EQ(count, 1u) << "setting a value twice keeps one slot";
    // A null pValue with a nonzero length is refused as CKR_ATTRIBUTE_VALUE_INVALID and leaves the
    // object unchanged.
    CK_ATTRIBUTE bad{CKA_LABEL, nullptr, 3};
    EXPECT_EQ(P11Obj_SW_setAttribute(sw.obj, &bad), CKR_ATTRIBUTE_VALUE_INVALID);
    ASSERT_EQ(P11Obj_SW_setAttribute(sw.obj, &cls), CKR_OK);

    // The cursor starts at 0 and each call moves it past the next set slot. The loop ends when the
    // call fails or yields a null attribute. CKA_VALUE was set first but comes out after
    // CKA_CLASS, so enumeration follows slot order, not insertion order. The cursor's end value is
    // pinned as well.
    CK_ULONG cursor = 0;
    CK_ATTRIBUTE* a = nullptr;
    std::vector<CK_ATTRIBUTE_TYPE> order;
    while (P11Obj_SW_enumAttributes(sw.obj, &cursor, &a) == CKR_OK && a != nullptr)
        order.push_back(a->type);
    EXPECT_EQ(order, (std::vector<CK_ATTRIBUTE_TYPE>{CKA_CLASS, CKA_VALUE}));
    EXPECT_EQ(cursor, 67u);

    SwObject copy;
    // The target gets a label that the source lacks. After the copy it must be gone, so the copy
    // overwrites every slot, empty ones included.
    CK_ATTRIBUTE stale{CKA_LABEL, v1, 5};
    ASSERT_EQ(P11Obj_SW_setAttribute(copy.obj, &stale), CKR_OK);
    ASSERT_EQ(P11Obj_SW_copy(sw.obj, copy.obj), CKR_OK);
    CK_BBOOL equal = CK_FALSE;
    // The copy carries the later value, "second" with 6 bytes, not "first".
    P11Obj_SW_compare(copy.obj, &value2, &equal);
    EXPECT_TRUE(equal);
    CK_ATTRIBUTE* label = nullptr;
    P11Obj_SW_peekAttribute(copy.obj, CKA_LABEL, &label);
    EXPECT_EQ(label, nullptr) << "an empty source slot empties the target's";
}

TEST(TypedValues, SizesAreCheckedBeforeReading)
{
    SwObject sw;
    CK_ULONG ulong = 0;
    CK_BBOOL flag = CK_FALSE;
    // The same missing attribute gives CKR_TEMPLATE_INCOMPLETE from the ulong read but
    // CKR_TEMPLATE_INCONSISTENT from the size query.
    EXPECT_EQ(P11Obj_getUlongValue(sw.obj, CKA_KEY_TYPE, &ulong), CKR_TEMPLATE_INCOMPLETE);
    CK_ULONG size = 0;
    EXPECT_EQ(P11Obj_getAttributeSize(sw.obj, CKA_KEY_TYPE, &size), CKR_TEMPLATE_INCONSISTENT);
    // setValue stores the raw bytes with their own length. The ulong read checks that length
    // before reading and refuses the value as CKR_ATTRIBUTE_VALUE_INVALID.
    uint32_t narrow = CKK_AES;
    ASSERT_EQ(P11Obj_setValue(sw.obj, CKA_KEY_TYPE, &narrow, sizeof narrow), CKR_OK);
    EXPECT_EQ(P11Obj_getUlongValue(sw.obj, CKA_KEY_TYPE, &ulong), CKR_ATTRIBUTE_VALUE_INVALID) << "a 4-byte ulong";
    CK_BYTE two = 2;
    // The size fits a CK_BBOOL but the value 2 is still refused, so the bool read also checks the
    // value.
    ASSERT_EQ(P11Obj_setValue(sw.obj, CKA_SENSITIVE, &two, 1), CKR_OK);
    EXPECT_EQ(P11Obj_getBoolValue(sw.obj, CKA_SENSITIVE, &flag), CKR_ATTRIBUTE_VALUE_INVALID);

    // With CKK_AES and no CKA_VALUE_LEN, the key length comes out as 16.
    ASSERT_EQ(P11Obj_setUlongValue(sw.obj, CKA_KEY_TYPE, CKK_AES), CKR_OK);
    EXPECT_EQ(P11Obj_getKeyValueLength(sw.obj, &size), CKR_OK);
    EXPECT_EQ(size, 16u) << "AES without CKA_VALUE_LEN";
    // For CKK_DES, a 7-byte key is refused as CKR_TEMPLATE_INCONSISTENT. A 20-byte key is accepted
    // and stored as its last 8 bytes, which are bytes 12 to 19 here, so value[0] is 12.
    ASSERT_EQ(P11Obj_setUlongValue(sw.obj, CKA_KEY_TYPE, CKK_DES), CKR_OK);
    CK_BYTE bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<CK_BYTE>(i);
    EXPECT_EQ(P11Obj_setKeyValue(sw.obj, bytes, 7, CK_FALSE), CKR_TEMPLATE_INCONSISTENT);
    ASSERT_EQ(P11Obj_setKeyValue(sw.obj, bytes, 20, CK_FALSE), CKR_OK);
    CK_BYTE value[8];
    // The length goes in as the buffer's size, 8, and comes back as the stored length.
    CK_ULONG length = sizeof value;
    ASSERT_EQ(P11Obj_getValue(sw.obj, CKA_VALUE, value, &length), CKR_OK);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(value[0], 12) << "the last 8 bytes";
}

// P11Obj_getAttributeValues keeps going after a failing entry. The first entry has no slot and the
// second's 2-byte buffer is short for "label", so both get CK_UNAVAILABLE_INFORMATION, yet the
// third still receives "label". The call returns CKR_ATTRIBUTE_TYPE_INVALID.
TEST_F(TokenFixture, GetAttributeValuesProcessesEveryEntry)
{
    P11Session* session = open();
    const CK_OBJECT_HANDLE handle = create(session, "label");
    P11Obj* obj = nullptr;
    // The lookup takes a reference to the object, which P11Obj_release gives back at the end.
    ASSERT_EQ(P11Token_objectHandleToPointer(token, handle, &obj), CKR_OK);
    char small[2], big[16];
    CK_ATTRIBUTE templ[] = {{0x310, big, sizeof big}, {CKA_LABEL, small, sizeof small}, {CKA_LABEL, big, sizeof big}};
    EXPECT_EQ(P11Obj_getAttributeValues(obj, templ, 3), CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_EQ(templ[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(templ[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(std::string(big, templ[2].ulValueLen), "label");

    // A sensitive key's value is withheld, its label in the same call is not.
    CK_BBOOL yes = CK_TRUE;
    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    char key[] = "0123456789abcdef";
    CK_ATTRIBUTE set[] = {{CKA_CLASS, &secret, sizeof secret}, {CKA_SENSITIVE, &yes, 1}, {CKA_VALUE, key, 16}};
    // Written past the policy, which would not let a data object become a key.
    ASSERT_EQ(P11Obj_setAttributesfromTemplate(obj, set, 3), CKR_OK);
    CK_ATTRIBUTE read[] = {{CKA_VALUE, big, sizeof big}, {CKA_LABEL, big, sizeof big}};
    // The sensitive value is withheld with CK_UNAVAILABLE_INFORMATION and CKR_ATTRIBUTE_SENSITIVE.
    // The label in the same template is still returned with length 5.
    EXPECT_EQ(P11Obj_getAttributeValues(obj, read, 2), CKR_ATTRIBUTE_SENSITIVE);
    EXPECT_EQ(read[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(read[1].ulValueLen, 5u);
    P11Obj_release(obj);
}

// C_GetAttributeValue's read in place: the session's code first, then the object's; a token object and a
// session object alike, any session's object through any session; the reader's code comes back unchanged.
TEST_F(TokenFixture, ReadingAnObjectInPlace)
{
    // One token object in the store. A find then returns the session object created below,
    // followed by the token object, whose label the store gives as "fake".
    fakedb::settings().storeIds = {"t1"};
    P11Session* session = open();
    P11Session* other = open();
    // The object is created in the other session but read through this one.
    const CK_OBJECT_HANDLE mine = create(other, "mine");
    const std::vector<CK_OBJECT_HANDLE> all = find(session);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(readLabel(session, all[1]), "fake");
    EXPECT_EQ(readLabel(session, mine), "mine");

    CK_RV rv = CKR_OK;
    // An offset handle names no object.
    readLabel(session, mine + 100, &rv);
    EXPECT_EQ(rv, CKR_OBJECT_HANDLE_INVALID);
    readLabel(session, other->handle, &rv);
    EXPECT_EQ(rv, CKR_OBJECT_HANDLE_INVALID) << "a session's handle names no object";
    // This session was never opened. Its handle is also unknown as an object, so both calls below
    // fail on the session alone.
    P11Session unknown;
    unknown.handle = mine + 100;
    readLabel(&unknown, mine, &rv);
    EXPECT_EQ(rv, CKR_SESSION_HANDLE_INVALID);
    readLabel(&unknown, mine + 100, &rv);
    EXPECT_EQ(rv, CKR_SESSION_HANDLE_INVALID) << "the session's code before the object's";

    // The reader's own code, here CKR_BUFFER_TOO_SMALL, is returned unchanged for a token object
    // and for a session object alike.
    const auto tooSmall = [](P11Obj*, void*) -> CK_RV { return CKR_BUFFER_TOO_SMALL; };
    EXPECT_EQ(P11Token_readObject(token, session->handle, all[1], tooSmall, nullptr), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(P11Token_readObject(token, session->handle, mine, tooSmall, nullptr), CKR_BUFFER_TOO_SMALL);
}

TEST_F(TokenFixture, FindsOfferSessionObjectsThenTokenObjects)
{
    // Two token objects, so a find from session a sees four: both sessions' objects first, then
    // the token's.
    fakedb::settings().storeIds = {"t1", "t2"};
    P11Session* a = open();
    P11Session* b = open();
    const CK_OBJECT_HANDLE inB = create(b, "b");
    const CK_OBJECT_HANDLE inA = create(a, "a");
    const std::vector<CK_OBJECT_HANDLE> all = find(a);
    ASSERT_EQ(all.size(), 4u);
    // inA comes first though it was created after inB, because session a was opened before b.
    EXPECT_EQ(all[0], inA) << "sessions in the order of opening";
    EXPECT_EQ(all[1], inB);

    char labelA[] = "a";
    // A find from b matches by label an object created in a, so finds cover every session's
    // objects.
    EXPECT_EQ(find(b, {{CKA_LABEL, labelA, 1}}), std::vector<CK_OBJECT_HANDLE>{inA});
    CK_BYTE vendor = 0;
    EXPECT_TRUE(find(b, {{CKA_VENDOR_DEFINED | 5, &vendor, 1}}).empty()) << "a type no class holds matches nothing";

    // A second init during a find is refused and leaves the first find as it was.
    ASSERT_EQ(P11Session_findObjectsInit(a, nullptr, 0), CKR_OK);
    CK_OBJECT_HANDLE out[4];
    CK_ULONG found = 9;
    // A call with room for 0 handles returns none and consumes none. The four handles are still
    // delivered after the refused second init.
    EXPECT_EQ(P11Session_findObjects(a, out, 0, &found), CKR_OK);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(P11Session_findObjectsInit(a, nullptr, 0), CKR_OPERATION_ACTIVE);
    EXPECT_EQ(P11Session_findObjects(a, out, 4, &found), CKR_OK);
    EXPECT_EQ(found, 4u);
    // A null output with room for 4 handles is refused as CKR_ARGUMENTS_BAD.
    EXPECT_EQ(P11Session_findObjects(a, nullptr, 4, &found), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(P11Session_findObjectsFinal(a), CKR_OK);
    // After the final call, both the find and a second final answer CKR_OPERATION_NOT_INITIALIZED.
    EXPECT_EQ(P11Session_findObjects(a, out, 4, &found), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(P11Session_findObjectsFinal(a), CKR_OPERATION_NOT_INITIALIZED);

    // A failed init ends its find.
    fakedb::settings().findResult = CKR_DEVICE_ERROR;
    EXPECT_EQ(P11Session_findObjectsInit(a, nullptr, 0), CKR_DEVICE_ERROR);
    EXPECT_EQ(a->active.code, P11_OP_NONE);
    EXPECT_EQ(P11Session_findObjects(a, out, 4, &found), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(TokenFixture, RefreshKeepsHandlesAndRetiresDroppedObjects)
{
    fakedb::settings().storeIds = {"one", "two"};
    P11Session* session = open();
    const std::vector<CK_OBJECT_HANDLE> before = find(session);
    ASSERT_EQ(before.size(), 2u);

    // On the next find the stored objects are matched to the existing ones by class and CKA_ID.
    // The handles stay the same and the new label is copied in.
    fakedb::settings().label = "relabelled";
    EXPECT_EQ(find(session), before) << "same class and CKA_ID: same handles";
    EXPECT_EQ(label(before[0]), "relabelled") << "the new attributes were copied in";

    // An object that an operation still holds outlives its removal from the store.
    P11Obj* held = nullptr;
    ASSERT_EQ(P11Token_objectHandleToPointer(token, before[0], &held), CKR_OK);
    fakedb::settings().storeIds = {"two"};
    EXPECT_EQ(find(session), std::vector<CK_OBJECT_HANDLE>{before[1]});
    EXPECT_EQ(label(before[0]), "<invalid>");
    CK_ATTRIBUTE* id = nullptr;
    ASSERT_EQ(P11Obj_peekAttribute(held, CKA_ID, &id), CKR_OK);
    EXPECT_EQ(std::string(static_cast<char*>(id->pValue), id->ulValueLen), "one");
    EXPECT_EQ(P11Obj_release(held), CKR_OK);
}

TEST_F(TokenFixture, CopyAndDestroyFlows)
{
    P11Session* session = open();
    const CK_OBJECT_HANDLE original = create(session, "original");
    P11Obj* source = nullptr;
    ASSERT_EQ(P11Token_objectHandleToPointer(token, original, &source), CKR_OK);
    P11Obj* copy = nullptr;
    // A fresh software object is the copy target. P11Obj_copyObject applies the template over the
    // source's attributes and gives the copy a handle of its own; the source keeps its label.
    ASSERT_EQ(P11Obj_SW_construct(&copy), CKR_OK);
    char newLabel[] = "copy";
    CK_ATTRIBUTE templ{CKA_LABEL, newLabel, 4};
    ASSERT_EQ(P11Obj_copyObject(source, copy, &templ, 1, session), CKR_OK);
    EXPECT_EQ(label(copy->handle), "copy");
    EXPECT_EQ(label(original), "original");

    // CKA_MODIFIABLE is fixed once an object exists; written past the policy here.
    ASSERT_EQ(P11Obj_setBoolValue(source, CKA_MODIFIABLE, CK_FALSE), CKR_OK);
    EXPECT_EQ(P11Obj_setAttributeValues(source, &templ, 1), CKR_ATTRIBUTE_READ_ONLY);

    P11Obj* doomed = source;
    // After the destroy the handle reads as "<invalid>" and a find returns only the copy. The
    // source pointer stays usable until the release below.
    ASSERT_EQ(P11Session_destroyObject(session, doomed), CKR_OK);
    EXPECT_EQ(label(original), "<invalid>");
    EXPECT_EQ(find(session), std::vector<CK_OBJECT_HANDLE>{copy->handle});
    EXPECT_EQ(P11Obj_release(source), CKR_OK) << "the lookup's reference frees the destroyed object";
}

// What a template's leading CKA_CLASS entries ask for, against the general comparison as the oracle: an
// object of another class never matches, nor does any when they cannot all be met; one of the class they
// ask for matches when they are the whole template.
TEST(FindContext, LeadingClassEntriesDecideAsComparingWould)
{
    // Two objects of different classes carry the same label, so only the class entries can tell
    // them apart.
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    CK_OBJECT_CLASS key = CKO_PRIVATE_KEY;
    char label[] = "name";
    SwObject certificateObject, keyObject;
    const std::pair<P11Obj*, CK_OBJECT_CLASS> objects[] = {{certificateObject.obj, certificate}, {keyObject.obj, key}};
    for (auto [obj, objectClass] : objects) {
        ASSERT_EQ(P11Obj_setUlongValue(obj, CKA_CLASS, objectClass), CKR_OK);
        ASSERT_EQ(P11Obj_setValue(obj, CKA_LABEL, label, 4), CKR_OK);
    }
    const CK_ATTRIBUTE isCertificate{CKA_CLASS, &certificate, sizeof certificate};
    const CK_ATTRIBUTE isKey{CKA_CLASS, &key, sizeof key};
    const CK_ATTRIBUTE isNamed{CKA_LABEL, label, 4};
    // templ is the find template. anyMatch is what P11FindContext_leadingClass must answer.
    // entries is how many leading CKA_CLASS entries it counts, checked only when anyMatch is true.
    struct Row {
        std::vector<CK_ATTRIBUTE> templ;
        bool anyMatch;
        CK_ULONG entries;
    };
    // Two conflicting classes, a class entry of 4 bytes and a class entry with a null value all
    // give false. A class entry after a label counts for nothing (0 entries). Only the leading run
    // is counted, so certificate, label, key gives 1.
    const Row rows[] = {
        {{}, true, 0},
        {{isCertificate}, true, 1},
        {{isCertificate, isCertificate}, true, 2},
        {{isCertificate, isKey}, false, 0},
        {{{CKA_CLASS, &certificate, 4}}, false, 0},
        {{{CKA_CLASS, nullptr, sizeof certificate}}, false, 0},
        {{isCertificate, isNamed}, true, 1},
        {{isNamed, isKey}, true, 0},
        {{isCertificate, isNamed, isKey}, true, 1},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // The template is copied because setFindTemplate takes a non-const pointer.
        std::vector<CK_ATTRIBUTE> templ = rows[i].templ;
        P11FindContext context;
        ASSERT_EQ(P11FindContext_setFindTemplate(&context, templ.data(), templ.size()), CKR_OK);
        // 99 and 0 are preset so that an output left unwritten shows up in the checks.
        CK_ULONG entries = 99;
        CK_OBJECT_CLASS asked = 0;
        const bool anyMatch = P11FindContext_leadingClass(&context, &entries, &asked);
        ASSERT_EQ(anyMatch, rows[i].anyMatch) << "template " << i;
        if (anyMatch) {
            EXPECT_EQ(entries, rows[i].entries) << "template " << i;
        }
        for (auto [obj, objectClass] : objects) {
            CK_BBOOL match = CK_FALSE;
            ASSERT_EQ(P11Obj_compareToTemplate(obj, templ.data(), templ.size(), &match), CKR_OK);
            // The full comparison is the oracle. When nothing can match, or the asked class
            // differs from the object's, it must find no match. When the class entries are the
            // whole template, the object must match. Any other case makes no claim.
            if (!anyMatch || (entries > 0 && asked != objectClass)) {
                EXPECT_FALSE(match) << "template " << i << ", class " << objectClass;
            } else if (entries == templ.size()) {
                EXPECT_TRUE(match) << "template " << i << ", class " << objectClass;
            }
        }
    }

    // Matches decided so are appended in their order.
    P11FindContext context;
    // Matches are appended in the order given, 5 then 3, not sorted by handle.
    certificateObject.obj->handle = 5;
    keyObject.obj->handle = 3;
    P11Obj* const matches[] = {certificateObject.obj, keyObject.obj};
    ASSERT_EQ(P11FindContext_addMatches(&context, matches, 2), CKR_OK);
    EXPECT_EQ(context.results, (std::vector<CK_OBJECT_HANDLE>{5, 3}));
}

TEST(ObjectList, PopUnmarkedWalksOnFromItsIterator)
{
    P11ObjList* list = nullptr;
    ASSERT_EQ(P11ObjList_construct(&list), CKR_OK);
    SwObject a, b, c;
    for (P11Obj* obj : {a.obj, b.obj, c.obj})
        ASSERT_EQ(P11ObjList_add(list, obj), CKR_OK);
    // The first entry is marked, so pops skip a. They return b and then c, and a null object with
    // CKR_OK once no unmarked entry is left.
    list->entries.front().mark = CK_TRUE;
    P11ObjListIterator it;
    P11Obj* popped = nullptr;
    ASSERT_EQ(P11ObjList_popUnmarkedObject(list, &it, &popped), CKR_OK);
    EXPECT_EQ(popped, b.obj);
    ASSERT_EQ(P11ObjList_popUnmarkedObject(list, &it, &popped), CKR_OK);
    EXPECT_EQ(popped, c.obj);
    ASSERT_EQ(P11ObjList_popUnmarkedObject(list, &it, &popped), CKR_OK);
    EXPECT_EQ(popped, nullptr);
    CK_ULONG count = 0;
    // Only the marked a remains. Popped objects leave the list, so removing b again gives
    // CKR_GENERAL_ERROR.
    P11ObjList_count(list, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(P11ObjList_remove(list, b.obj), CKR_GENERAL_ERROR);
    P11ObjList_destruct(&list);
}

} // namespace

namespace {

TEST(TypedValues, NumbersGoInAndOutBigEndianAtTheirMinimalLength)
{
    SwObject sw;
    // Seven bytes with two leading zeros. After the round trip through a dig into
    // CKA_PUBLIC_EXPONENT, the value reads back as the five bytes 01 to 05: big-endian order kept,
    // leading zeros dropped.
    const CK_BYTE padded[] = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    ASSERT_EQ(P11Obj_setValue(sw.obj, CKA_MODULUS, padded, sizeof padded), CKR_OK);
    dig* number = nullptr;
    ASSERT_EQ(P11Obj_getAndAllocAttributeAsDig(sw.obj, CKA_MODULUS, &number), CKR_OK);
    ASSERT_EQ(P11Obj_setDigValue(sw.obj, CKA_PUBLIC_EXPONENT, number), CKR_OK);
    CK_BYTE out[8];
    CK_ULONG length = sizeof out;
    ASSERT_EQ(P11Obj_getValue(sw.obj, CKA_PUBLIC_EXPONENT, out, &length), CKR_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), std::string("\x01\x02\x03\x04\x05"));
    // The dig from the read is the caller's to free with map_xfree.
    EXPECT_EQ(map_xfree(number), 0);
    // A missing attribute gives CKR_TEMPLATE_INCOMPLETE and leaves the output pointer null.
    EXPECT_EQ(P11Obj_getAndAllocAttributeAsDig(sw.obj, CKA_PRIME_1, &number), CKR_TEMPLATE_INCOMPLETE);
    EXPECT_EQ(number, nullptr);
}

} // namespace
