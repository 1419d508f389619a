// What the module's process-wide state does across fork(). A host may fork while its other threads are anywhere
// inside the module: in a find, in a signature that waits for its user, writing a trace line. The child calls
// C_Initialize before anything else (PKCS#11 v2.20 section 6.6.1) and gets a library of its own, so it must
// never meet a lock that a thread of its parent held at the fork: that thread does not exist in the child, and
// the lock would stay held for good. Each lock has one of three rules.
//
// Held across the fork: taken before it, in the order in which the module nests them, and given back after it
// in the parent and in the child, which so also never finds what the lock guards half written. The trace's
// start; the certificate store (which also covers its making and the certificate objects' Qt locale data);
// the last RSA program result; the last settings read (which also covers Qt's settings class); the log
// manager's registry, the loggers' properties and their clock (which also covers Qt's system locale data).
// None of them is held while the module waits for a key's operation lock, the RSA program or a person, so a
// host's fork() waits only for work in hand.
//
// Made anew in the child: the library's life-cycle lock with the state it guards (the initialisations and their
// counts of calls). C_Initialize holds the life-cycle lock while it calls the application's CreateMutex, which
// a fork must never wait for; the parent's initialisations are nothing of the child's. Under that lock the
// child's C_Initialize also writes the locking model whole, which a fork may have cut off half written.
//
// Left as they are: the locks of the parent's tokens (the token, its sessions and objects, its random
// generator), held by the framework and by the application's mutex callbacks. The child never touches those
// tokens.
//
// What the module makes once per process on first use is finished before the fork as well, so that no child
// waits for ever for a making that a thread of its parent began.
#include <pthread.h>

#include "config/SettingsFile.h"
#include "crypto/ciphers/aes_dispatch.h"
#include "crypto/hashes/ShaExtensions.h"
#include "crypto/numbers/montgomery64.h"
#include "logging/SimpleLogManager.h"
#include "pkcs11/framework/Torvi_p11trace.h"
#include "pkcs11/framework/mechanisms/P11Mechanism.h"
#include "pkcs11/token/DecryptionCache.h"
#include "pkcs11/token/P11DB_Store.h"
#include "pkcs11/token/Torvi_p11entry.h"

namespace {

using Qoz::Torvi::Logging::SimpleLogManager;

// The tables and processor features that the module's code makes on first use. A call returns at once when
// they are made, and otherwise waits for, or does, the making.
void finishOnceMadeState()
{
    P11Mechanisms_software();
    hash_shaExtensionsActive();
    aes_hardware_enabled();
    montgomery64_paths();
}

void holdLocks()
{
    finishOnceMadeState();
    Qoz_TraceHoldForFork();
    TorviStore_holdForFork();
    cache.HoldForFork();
    SettingsFile::holdForFork();
    SimpleLogManager::HoldForFork();
}

void releaseLocks()
{
    SimpleLogManager::ReleaseAfterFork();
    SettingsFile::releaseAfterFork();
    cache.ReleaseAfterFork();
    TorviStore_releaseAfterFork();
    Qoz_TraceReleaseAfterFork();
}

void resumeChild()
{
    releaseLocks();
    p11entry::forgetParentLibrary();
}

// At load, before any C_ function can run. Unloading the module removes the handlers again.
[[maybe_unused]] const int forkRulesInstalled = pthread_atfork(holdLocks, releaseLocks, resumeChild);

} // namespace
