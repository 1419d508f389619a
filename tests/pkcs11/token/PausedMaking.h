#pragma once
// Stops a thread inside the making of a once-made object (a function-local static with a dynamic
// initialiser), as if a fork() had come at that moment. The program is linked with
// --wrap=__cxa_guard_acquire, so every such making in the code linked into it begins here.
#include <cstdint>

// The calling thread stops at the start of the nth making that it begins from now on (1: the next).
void PausedMaking_arm(int nth);
// Whether the armed thread has stopped, and where: an address in the function whose object it makes.
bool PausedMaking_paused();
std::uintptr_t PausedMaking_where();
// Lets the stopped thread go on.
void PausedMaking_release();
