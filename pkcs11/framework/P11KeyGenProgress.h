#pragma once
// The progress record that key-pair generation hands to the crypto library: each call of the callback asks
// the application's notification callback (CKN_SURRENDER) whether to go on; CKR_CANCEL stops the generation.
#include "crypto/primes/mapprime.h"
#include "pkcs11/framework/P11Types.h"

struct P11KeyGenProgress {
    map_progress record{};        // handed to the crypto library; its user word points back here
    int counters[3] = {0, 0, 0};
    CK_SESSION_HANDLE session = 0;
    CK_NOTIFY notify = nullptr;
    CK_VOID_PTR pApplication = nullptr;
    bool cancelled = false;
};

// Prepares the record for a session (its handle, notification callback and application pointer).
void P11KeyGenProgress_init(P11KeyGenProgress* progress, P11Session* session);
void myprogresscallback(map_progress* record);
