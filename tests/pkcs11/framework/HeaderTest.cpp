// Every constant, structure size, member offset and function-list slot of our PKCS#11 header, compared by
// name with p11-kit's header.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "HeaderTables.h"

namespace {

// Names of our header that p11-kit's does not define (it spells CKA_SUB_PRIME_BITS, CKK_CAST128 and the NSS
// names of later versions, and lacks a few v2.20 structures). The generator leaves those structures out.
const std::set<std::string> kAbsentFromP11Kit = {
    "CKA_NSS", "CKA_NSS_TRUST", "CKA_SUBPRIME_BITS", "CKF_EC_ECPARAMETERS", "CKF_EC_F_2M", "CKK_CAST5",
    "CKO_NSS", "CKP_PKCS5_PBKD2_HMAC_SHA1", "CKT_NSS", "CKZ_SALT_SPECIFIED", "CKT_NSS_MUST_VERIFY", "CKT_NSS_UNTRUSTED", "CKT_VENDOR_DEFINED", "NSSCK_VENDOR_NSS",
};
const char* const kAbsentStructures[] = {"CK_RC2_CBC_PARAMS", "CK_RC2_MAC_GENERAL_PARAMS", "CK_SSL3_RANDOM_DATA",
                                         "CK_SSL3_MASTER_KEY_DERIVE_PARAMS", "CK_SSL3_KEY_MAT_OUT",
                                         "CK_SSL3_KEY_MAT_PARAMS", "CK_X9_42_DH1_DERIVE_PARAMS",
                                         "CK_X9_42_DH2_DERIVE_PARAMS", "CK_PKCS5_PBKD2_PARAMS"};

bool absentStructureRow(const std::string& name)
{
    for (const char* s : kAbsentStructures) {
        const std::string structure(s);
        if (name == "sizeof " + structure || name.rfind("offsetof " + structure + ".", 0) == 0)
            return true;
    }
    return false;
}

TEST(PkcsHeader, EveryNameHasP11KitsValue)
{
    std::map<std::string, unsigned long long> theirs;
    for (std::size_t i = 0; i < theirsEntryCount; ++i)
        theirs[theirsEntries[i].name] = theirsEntries[i].value;
    std::set<std::string> compared;
    for (std::size_t i = 0; i < oursEntryCount; ++i) {
        const std::string name = oursEntries[i].name;
        const auto it = theirs.find(name);
        if (it == theirs.end()) {
            EXPECT_TRUE(kAbsentFromP11Kit.count(name) || absentStructureRow(name)) << name << " is unknown to p11-kit";
            continue;
        }
        EXPECT_EQ(oursEntries[i].value, it->second) << name;
        compared.insert(name);
    }
    // The comparison reached each kind of row.
    for (const char* name : {"CKR_BUFFER_TOO_SMALL", "CKA_TRUST_STEP_UP_APPROVED", "CKT_NSS_TRUSTED_DELEGATOR",
                             "sizeof CK_TOKEN_INFO", "offsetof CK_TOKEN_INFO.utcTime",
                             "offsetof CK_FUNCTION_LIST.C_WaitForSlotEvent", "sizeof CK_FUNCTION_LIST"})
        EXPECT_TRUE(compared.count(name)) << name;
}

} // namespace
