/*
 * Implements the callbacks that checkedMutexes hands to C_Initialize. create allocates a marked,
 * error-checking pthread mutex with a fresh id, and destroy, lock and unlock first pass the handle
 * through checked. Atomic counters record each call. Each thread's held list keeps the ids it
 * holds in the order taken, and each successful lock adds a (held, new) pair to a shared set under
 * pairsMutex, which lockOrderViolation then searches for a reversed pair. resetLockOrder clears
 * the pairs and counters but not any thread's held list.
 */
#include "CheckedMutexes.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace testp11 {
namespace {

struct CheckedMutex {
    static constexpr unsigned kMark = 0x43684d78;
    unsigned mark = kMark; // first: a foreign handle is read no further
    pthread_mutex_t mutex;
    unsigned long id; // never reused, unlike addresses
};

// Ids start at 1 and come from an atomic increment, so two threads creating at once never share
// one.
std::atomic<unsigned long> nextId{1};
std::atomic<int> errors{0};
std::atomic<unsigned long> creates{0}, destroys{0}, locks{0}, unlocks{0};
std::mutex pairsMutex;
std::set<std::pair<unsigned long, unsigned long>> pairs;
// thread_local: each thread records only the mutexes it holds itself.
thread_local std::vector<unsigned long> held;

// The mutex behind a handle that these callbacks made; null, counted as an error, for any other.
CheckedMutex* checked(CK_VOID_PTR handle)
{
    auto* m = static_cast<CheckedMutex*>(handle);
    if (m != nullptr && m->mark == CheckedMutex::kMark)
        return m;
    ++errors;
    return nullptr;
}

CK_RV create(CK_VOID_PTR_PTR out)
{
    ++creates;
    auto* m = new CheckedMutex;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // An error-checking mutex makes relocking by the owner and unlocking by a non-owner return
    // errors instead of hanging or passing, and these callbacks count them as errors.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&m->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    m->id = nextId++;
    *out = m;
    return CKR_OK;
}

CK_RV destroy(CK_VOID_PTR mutex)
{
    ++destroys;
    CheckedMutex* m = checked(mutex);
    if (m == nullptr)
        return CKR_MUTEX_BAD;
    if (pthread_mutex_destroy(&m->mutex) != 0) {
        ++errors;
        return CKR_MUTEX_BAD;
    }
    delete m;
    return CKR_OK;
}

CK_RV lock(CK_VOID_PTR mutex)
{
    ++locks;
    CheckedMutex* m = checked(mutex);
    if (m == nullptr)
        return CKR_MUTEX_BAD;
    if (pthread_mutex_lock(&m->mutex) != 0) {
        ++errors;
        return CKR_MUTEX_BAD;
    }
    {
        // Pairs are recorded before this id joins held, so a mutex is never paired with itself.
        std::lock_guard<std::mutex> guard(pairsMutex);
        for (unsigned long h : held)
            pairs.insert({h, m->id});
    }
    held.push_back(m->id);
    return CKR_OK;
}

CK_RV unlock(CK_VOID_PTR mutex)
{
    ++unlocks;
    CheckedMutex* m = checked(mutex);
    if (m == nullptr)
        return CKR_MUTEX_NOT_LOCKED;
    if (pthread_mutex_unlock(&m->mutex) != 0) {
        ++errors;
        return CKR_MUTEX_NOT_LOCKED;
    }
    // Searches from the back and removes the newest entry with this id, so an unlock out of order
    // still drops the right one.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (*it == m->id) {
            held.erase(std::next(it).base());
            break;
        }
    }
    return CKR_OK;
}

} // namespace

CK_C_INITIALIZE_ARGS checkedMutexes()
{
    CK_C_INITIALIZE_ARGS args{};
    args.CreateMutex = create;
    args.DestroyMutex = destroy;
    args.LockMutex = lock;
    args.UnlockMutex = unlock;
    return args;
}

void resetLockOrder()
{
    std::lock_guard<std::mutex> guard(pairsMutex);
    pairs.clear();
    errors = 0;
    // Chained assignment zeroes all four counters.
    creates = destroys = locks = unlocks = 0;
}

std::string lockOrderViolation()
{
    std::lock_guard<std::mutex> guard(pairsMutex);
    for (const auto& p : pairs)
        if (pairs.count({p.second, p.first}))
            return "mutexes " + std::to_string(p.first) + " and " + std::to_string(p.second) + " in both orders";
    return {};
}

int lockErrors() { return errors; }

MutexCalls mutexCalls() { return {creates, destroys, locks, unlocks}; }

} // namespace testp11
