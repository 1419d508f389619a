// The attribute schema's order: lookups search it by type, and the slot maps of the object classes follow it.
#include <gtest/gtest.h>

#include "pkcs11/framework/P11AttributeSchema.h"

namespace {

// Rows ascend strictly by type; the slotted rows number the attribute store's slots in that order, the
// software class's 66 first (exactly the types below 0x310), so no slot is skipped or given twice.
TEST(AttributeSchema, RowsAscendByTypeAndNumberTheSlotsInOrder)
{
    int nextSlot = 0;
    for (int i = 0; i < kP11AttributeSchemaSize; ++i) {
        const P11AttributeInfo& row = kP11AttributeSchema[i];
        SCOPED_TRACE(row.name);
        if (i > 0) {
            EXPECT_LT(kP11AttributeSchema[i - 1].type, row.type);
        }
        EXPECT_EQ(P11Attribute_find(row.type), &row);
        if (row.slot == kP11NoSlot)
            continue;
        EXPECT_EQ(row.slot, nextSlot++);
        EXPECT_EQ(row.slot < kP11SoftwareSlotCount, row.type < 0x310);
    }
    EXPECT_EQ(nextSlot, kP11AttrObjSlotCount);
}

} // namespace
