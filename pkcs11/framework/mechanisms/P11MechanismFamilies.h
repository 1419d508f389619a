#pragma once
// The mechanism families of the software object class, one file each in this folder; P11Mechanisms.cpp
// puts their rows together into the class's table.
#include <iterator>

#include "pkcs11/framework/mechanisms/P11Mechanism.h"

P11MechanismRows P11DigestMechanisms();         // P11DigestMechanisms.cpp
P11MechanismRows P11RsaMechanisms();            // P11RsaMechanisms.cpp
P11MechanismRows P11CipherMechanisms();         // P11CipherMechanisms.cpp
P11MechanismRows P11MacMechanisms();            // P11MacMechanisms.cpp
P11MechanismRows P11DsaMechanisms();            // P11DsaMechanisms.cpp
P11MechanismRows P11KeyGenerationMechanisms();  // P11KeyGenerationMechanisms.cpp
P11MechanismRows P11DerivationMechanisms();     // P11DerivationMechanisms.cpp
