#pragma once
// An application's mutex callbacks for C_Initialize that check how the module locks: error-checking POSIX
// mutexes (a second lock by the same thread fails instead of hanging), and a record of every ordered pair
// (held, then taken) so that a test can assert that no two mutexes were ever taken in both orders.
#include <string>

#include "pkcs11/framework/pkcs11.h"

namespace testp11 {

CK_C_INITIALIZE_ARGS checkedMutexes();
// Forgets the recorded pairs.
void resetLockOrder();
// A description of the first pair of mutexes seen taken in both orders, or empty.
std::string lockOrderViolation();
// How many times a lock was refused (relocking by the owner, unlocking a mutex not held).
int lockErrors();

} // namespace testp11
