#include "PausedMaking.h"

#include <unistd.h>

#include <atomic>

namespace {

thread_local int makingsToPass = 0; // of the armed thread; 0 on every other
std::atomic<bool> paused{false};
std::atomic<bool> released{false};
std::atomic<std::uintptr_t> where{0};

} // namespace

// The C++ runtime's start of a making: 1 when the calling thread is to make the object, 0 when it is made.
extern "C" int __real___cxa_guard_acquire(std::int64_t* guard);

extern "C" int __wrap___cxa_guard_acquire(std::int64_t* guard)
{
    const int mustMake = __real___cxa_guard_acquire(guard);
    if (mustMake != 0 && makingsToPass > 0 && --makingsToPass == 0) {
        where = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
        paused = true;
        while (!released)
            usleep(1000);
    }
    return mustMake;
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
