#pragma once
// A key class for tests whose every operation answers the code it is told to, and whose sign can be held
// open on a latch.
#include <condition_variable>
#include <mutex>

#include "pkcs11/framework/P11Obj.h"

namespace testp11 {

struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;

    void enterAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    void waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

struct ScriptedKey : P11Obj {
    CK_RV answer = CKR_OK; // what every operation answers
    Latch* signLatch = nullptr;
    int wraps = 0;
};

const P11ObjClass* scriptedKeyClass();
ScriptedKey* makeScriptedKey();

} // namespace testp11
