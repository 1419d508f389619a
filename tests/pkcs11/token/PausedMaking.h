#pragma once
// Stops a thread inside the making of a once-made object (a function-local static with a dynamic
// initialiser), as if a fork() came at that moment. The program is linked with --wrap=__cxa_guard_acquire and
// --wrap=__cxa_guard_release, so every such making in the code linked into it passes here.
#include <cstdint>

// The calling thread stops at the start of the nth making that it begins from now on (1: the next).
void PausedMaking_arm(int nth);
// Whether the armed thread has stopped, and where: an address in the function whose object it makes.
bool PausedMaking_paused();
std::uintptr_t PausedMaking_where();
// Lets the stopped thread go on. Once the making is done, it stands still for half a second more before it
// goes on with anything else, unless it is told to go on: a fork() that waited for the making comes then, and
// finds no thread of the parent inside the address sanitizer's allocator, which is unsafe across fork().
void PausedMaking_release();
void PausedMaking_goOn();
