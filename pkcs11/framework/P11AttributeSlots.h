#pragma once
// Where an attribute type is kept. The software object class keeps the 66 PKCS#11 v2.20 types below 0x310
// that objects may carry; the attribute store adds the 16 NSS trust attributes and the two NSS certificate
// hashes (84 slots).
#include "pkcs11/framework/pkcs11.h"

constexpr int kP11SoftwareSlotCount = 66;
constexpr int kP11AttrObjSlotCount = 84;
constexpr int kP11NoSlot = -1;

// The types of the software slots, in slot order.
extern const CK_ATTRIBUTE_TYPE kP11SoftwareSlotTypes[kP11SoftwareSlotCount];

// Slot of a type among the 66 software slots, or kP11NoSlot.
int P11_softwareSlotOf(CK_ATTRIBUTE_TYPE type);
// Slot of a type among the 84 attribute-store slots, or kP11NoSlot.
int P11_attrObjSlotOf(CK_ATTRIBUTE_TYPE type);
// The type kept in an attribute-store slot.
CK_ATTRIBUTE_TYPE P11_attrObjSlotType(int slot);
