#include "PausedMaking.h"

#include <unistd.h>

#include <atomic>

namespace {

thread_local int makingsToPass = 0;                 // of the armed thread; 0 on every other
thread_local std::int64_t* pausedGuard = nullptr;   // of the armed thread's stopped making
std::atomic<bool> paused{false};
std::atomic<bool> released{false};
std::atomic<bool> mayGoOn{false};
std::atomic<std::uintptr_t> where{0};

void waitFor(const std::atomic<bool>& flag, int milliseconds)
{
    for (int waited = 0; !flag && waited != milliseconds; ++waited)
        usleep(1000);
}

} // namespace

// The C++ runtime's start of a making (1: the calling thread is to make the object, 0: it is made) and its end.
extern "C" int __real___cxa_guard_acquire(std::int64_t* guard);
extern "C" void __real___cxa_guard_release(std::int64_t* guard);

extern "C" int __wrap___cxa_guard_acquire(std::int64_t* guard)
{
    const int mustMake = __real___cxa_guard_acquire(guard);
    if (mustMake != 0 && makingsToPass > 0 && --makingsToPass == 0) {
        where = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
        pausedGuard = guard;
        paused = true;
        waitFor(released, -1);
    }
    return mustMake;
}

extern "C" void __wrap___cxa_guard_release(std::int64_t* guard)
{
    __real___cxa_guard_release(guard);
    if (guard == pausedGuard) {
        pausedGuard = nullptr;
        waitFor(mayGoOn, 500);
    }
}

void PausedMaking_arm(int nth)
{
    makingsToPass = nth;
}

bool PausedMaking_paused()
{
    return paused;
}

std::uintptr_t PausedMaking_where()
{
    return where;
}

void PausedMaking_release()
{
    released = true;
}

void PausedMaking_goOn()
{
    mayGoOn = true;
}
