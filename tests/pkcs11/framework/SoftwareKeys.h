#pragma once
// Session keys of the software object class made through the create flow, and the seeded random inputs of
// the mechanism suites (a failure names its seed; TORVI_TEST_SEED=<seed> replays it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "TokenFixture.h"

namespace testp11 {

using Bytes = std::vector<CK_BYTE>;

class SeededRandom {
public:
    SeededRandom()
        : seed_(std::getenv("TORVI_TEST_SEED") ? std::strtoul(std::getenv("TORVI_TEST_SEED"), nullptr, 10)
                                               : std::random_device{}()),
          engine_(seed_),
          trace_(__FILE__, __LINE__, "random inputs from TORVI_TEST_SEED=" + std::to_string(seed_))
    {
    }
    Bytes bytes(std::size_t n)
    {
        Bytes out(n);
        for (CK_BYTE& b : out)
            b = static_cast<CK_BYTE>(engine_());
        return out;
    }
    // A number in 0 .. limit.
    std::size_t below(std::size_t limit) { return std::uniform_int_distribution<std::size_t>(0, limit)(engine_); }

private:
    unsigned long seed_;
    std::mt19937 engine_;
    ::testing::ScopedTrace trace_;
};

class SoftwareKeyFixture : public TokenFixture {
protected:
    void SetUp() override
    {
        TokenFixture::SetUp();
        session = open();
    }
    void TearDown() override
    {
        for (P11Obj* key : keys)
            P11Obj_release(key);
        TokenFixture::TearDown();
    }

    // A session object from the template, or null when the create flow refuses it; the fixture keeps a
    // reference until the test ends.
    P11Obj* createObject(std::vector<CK_ATTRIBUTE> templ)
    {
        P11Obj* obj = nullptr;
        EXPECT_EQ(P11Obj_SW_construct(&obj), CKR_OK);
        P11Obj_retain(obj); // the fixture's reference
        const CK_RV rv = P11Obj_createObject(obj, templ.data(), templ.size(), session);
        if (rv != CKR_OK) {
            P11Obj_release(obj);
            ADD_FAILURE() << "create flow refused the key: 0x" << std::hex << rv;
            P11Obj_release(obj);
            return nullptr;
        }
        keys.push_back(obj);
        return obj;
    }

    P11Obj* secretKey(CK_KEY_TYPE type, const Bytes& value, bool encrypt = true, bool decrypt = true)
    {
        static CK_OBJECT_CLASS secretClass = CKO_SECRET_KEY;
        static CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
        keyTypes.push_back(type);
        values.push_back(value);
        return createObject({
            {CKA_CLASS, &secretClass, sizeof secretClass},
            {CKA_KEY_TYPE, &keyTypes.back(), sizeof(CK_KEY_TYPE)},
            {CKA_TOKEN, &no, sizeof no},
            {CKA_VALUE, values.back().data(), values.back().size()},
            {CKA_ENCRYPT, encrypt ? &yes : &no, sizeof yes},
            {CKA_DECRYPT, decrypt ? &yes : &no, sizeof yes},
        });
    }

    P11Session* session = nullptr;
    std::vector<P11Obj*> keys;
    std::deque<CK_KEY_TYPE> keyTypes;
    std::deque<Bytes> values;
};

} // namespace testp11
