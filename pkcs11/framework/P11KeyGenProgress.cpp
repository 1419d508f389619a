/*
 * Links the crypto library's progress calls to the application's notification callback. init
 * resets the record and points its user word back at the owner. The library's callbacks then ask
 * the application whether to continue.
 */
#include "pkcs11/framework/P11KeyGenProgress.h"

#include "pkcs11/framework/P11Session.h"

void P11KeyGenProgress_init(P11KeyGenProgress* progress, P11Session* session)
{
    *progress = P11KeyGenProgress{};
    progress->record.callback = myprogresscallback;
    progress->record.user = reinterpret_cast<uintptr_t>(progress);
    progress->record.counters = progress->counters;
    progress->session = P11Session_getHandle(session);
    P11Session_getProgressFunc(session, &progress->notify, &progress->pApplication);
}

void myprogresscallback(map_progress* record)
{
    auto* progress = reinterpret_cast<P11KeyGenProgress*>(record->user);
    // Without a notification callback, generation is never cancelled.
    if (progress == nullptr || progress->notify == nullptr)
        return;
    // CKR_CANCEL sets both the owner's flag and the library record's cancel word; any other answer
    // lets generation continue.
    if (progress->notify(progress->session, CKN_SURRENDER, progress->pApplication) == CKR_CANCEL) {
        progress->cancelled = true;
        record->cancel = 1;
    }
}
