#pragma once
// An application's mutex callbacks for C_Initialize that check how the module locks: error-checking POSIX
// mutexes (a second lock by the same thread fails instead of hanging), a mark on each (a handle that they did
// not make is refused, not used), a count of their calls (a module that passes them by and locks on its own
// shows none), and a record of every ordered pair (held, then taken) so that a test can assert that no two
// mutexes were ever taken in both orders.
#include <string>

#include "pkcs11/framework/pkcs11.h"

namespace testp11 {

CK_C_INITIALIZE_ARGS checkedMutexes();
// Forgets the recorded pairs, the refusals and the calls.
void resetLockOrder();
// A description of the first pair of mutexes seen taken in both orders, or empty.
std::string lockOrderViolation();
// How many times a call was refused (a handle they did not make, relocking by the owner, unlocking a mutex
// not held).
int lockErrors();

// The callbacks' calls, refused ones included.
struct MutexCalls {
    unsigned long creates = 0;
    unsigned long destroys = 0;
    unsigned long locks = 0;
    unsigned long unlocks = 0;
};
MutexCalls mutexCalls();

} // namespace testp11
