// The software object class's mechanism table against the mechanisms the token advertises.
#include <gtest/gtest.h>

#include "pkcs11/framework/mechanisms/P11Mechanism.h"
#include "pkcs11/token/Torvi_p11info.h"

namespace {

// Every advertised mechanism has exactly one row, and the row serves every operation it is advertised for
// (a row may still answer that its steps are not built).
TEST(MechanismTable, EveryAdvertisedMechanismHasOneRowForItsOperations)
{
    const P11MechanismRows table = P11Mechanisms_software();
    for (CK_ULONG i = 0; i < Torvi_p11info::mechanismListSize; ++i) {
        const Torvi_p11info::MechanismRow& advertised = Torvi_p11info::mechanismList[i];
        SCOPED_TRACE(testing::Message() << "mechanism 0x" << std::hex << advertised.type);
        const P11Mechanism* row = P11Mechanism_find(table, advertised.type);
        ASSERT_NE(row, nullptr);
        const CK_FLAGS operations = advertised.flags & ~CKF_HW;
        EXPECT_EQ(row->operations & operations, operations);
        std::size_t rows = 0;
        for (std::size_t r = 0; r < table.count; ++r)
            rows += table.rows[r].mechanism == advertised.type;
        EXPECT_EQ(rows, 1u);
    }
}

} // namespace
