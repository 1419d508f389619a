#pragma once
// The steps of the RSA family, filled in by the files that build them (P11RsaMechanisms.cpp holds the rows).
#include "pkcs11/framework/mechanisms/P11Mechanism.h"

// The vendor's ISO/IEC 9796-2 mechanism over RIPEMD-160 (DIN): verification only.
constexpr CK_MECHANISM_TYPE CKM_TORVI_DIN_RIPEMD160_RSA = 0x90000000UL;

void P11RsaCipherSteps(P11MechanismSteps& steps);    // P11RsaCipherSteps.cpp
void P11RsaSignatureSteps(P11MechanismSteps& steps); // P11RsaSignatureSteps.cpp
