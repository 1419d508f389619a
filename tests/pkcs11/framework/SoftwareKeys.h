#pragma once
// Session keys of the software object class made through the create flow, and the seeded random inputs of
// the mechanism suites (a failure names its seed; TORVI_TEST_SEED=<seed> replays it).
#include <gtest/gtest.h>

#include <algorithm>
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

    // A new software object through one of the object flows (flow(obj) answers): kept by the fixture until
    // the test ends and given back in *made when the flow succeeded and `keep` holds, released otherwise.
    template <typename Flow>
    CK_RV makeObject(Flow flow, P11Obj** made = nullptr, bool keep = true)
    {
        P11Obj* obj = nullptr;
        EXPECT_EQ(P11Obj_SW_construct(&obj), CKR_OK);
        P11Obj_retain(obj); // the fixture's reference
        const CK_RV rv = flow(obj);
        if (rv != CKR_OK || !keep) {
            P11Obj_release(obj);
            P11Obj_release(obj);
            return rv;
        }
        keys.push_back(obj);
        if (made != nullptr)
            *made = obj;
        return rv;
    }

    // A session object from the template, or null when the create flow refuses it.
    P11Obj* createObject(std::vector<CK_ATTRIBUTE> templ)
    {
        P11Obj* obj = nullptr;
        const CK_RV rv = makeObject(
            [&](P11Obj* o) { return P11Obj_createObject(o, templ.data(), templ.size(), session); }, &obj);
        if (rv != CKR_OK)
            ADD_FAILURE() << "create flow refused the key: 0x" << std::hex << rv;
        return obj;
    }

    P11Obj* secretKey(CK_KEY_TYPE type, const Bytes& value, bool encrypt = true, bool decrypt = true)
    {
        return secretKeyFor(type, value, {CKA_ENCRYPT, encrypt}, {CKA_DECRYPT, decrypt});
    }
    P11Obj* macKey(CK_KEY_TYPE type, const Bytes& value)
    {
        return secretKeyFor(type, value, {CKA_SIGN, true}, {CKA_VERIFY, true});
    }

    // A signature or MAC in one part, after a size query.
    Bytes sign(CK_MECHANISM* mechanism, P11Obj* key, Bytes data)
    {
        EXPECT_EQ(P11Session_signInit(session, key, mechanism), CKR_OK);
        CK_ULONG length = 0;
        EXPECT_EQ(P11Session_sign(session, data.data(), data.size(), nullptr, &length), CKR_OK);
        Bytes out(length);
        EXPECT_EQ(P11Session_sign(session, data.data(), data.size(), out.data(), &length), CKR_OK);
        out.resize(length);
        return out;
    }
    // Random pieces of up to maxPiece bytes, then the final call after a size query and a short buffer.
    Bytes signInParts(CK_MECHANISM* mechanism, P11Obj* key, Bytes data, SeededRandom& random, std::size_t maxPiece)
    {
        EXPECT_EQ(P11Session_signInit(session, key, mechanism), CKR_OK);
        for (std::size_t done = 0, piece = 0; done < data.size(); done += piece) {
            piece = std::min(data.size() - done, random.below(maxPiece));
            EXPECT_EQ(P11Session_signUpdate(session, data.data() + done, piece), CKR_OK);
        }
        CK_ULONG length = 0;
        EXPECT_EQ(P11Session_signFinal(session, nullptr, &length), CKR_OK);
        Bytes out(length);
        CK_ULONG shortLength = length - 1;
        EXPECT_EQ(P11Session_signFinal(session, out.data(), &shortLength), CKR_BUFFER_TOO_SMALL);
        EXPECT_EQ(P11Session_signFinal(session, out.data(), &length), CKR_OK);
        return out;
    }
    CK_RV verify(CK_MECHANISM* mechanism, P11Obj* key, Bytes data, Bytes signature)
    {
        const CK_RV rv = P11Session_verifyInit(session, key, mechanism);
        return rv != CKR_OK ? rv
                            : P11Session_verify(session, data.data(), data.size(), signature.data(), signature.size());
    }

    P11Session* session = nullptr;
    std::vector<P11Obj*> keys;
    std::deque<CK_KEY_TYPE> keyTypes;
    std::deque<Bytes> values;

private:
    struct Usage {
        CK_ATTRIBUTE_TYPE type;
        bool allowed;
    };
    // A secret session key with two usage flags.
    P11Obj* secretKeyFor(CK_KEY_TYPE type, const Bytes& value, Usage first, Usage second)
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
            {first.type, first.allowed ? &yes : &no, sizeof yes},
            {second.type, second.allowed ? &yes : &no, sizeof yes},
        });
    }
};

} // namespace testp11
