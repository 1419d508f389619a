#pragma once
// The steps of the RSA family, filled in by the files that build them (P11RsaMechanisms.cpp holds the rows).
#include "pkcs11/framework/mechanisms/P11Mechanism.h"

void P11RsaCipherSteps(P11MechanismSteps& steps);    // P11RsaCipherSteps.cpp
void P11RsaSignatureSteps(P11MechanismSteps& steps); // P11RsaSignatureSteps.cpp
