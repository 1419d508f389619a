#pragma once
// The processor features that the x86 hardware paths test, read with CPUID on their first test and kept.
// Unlike libgcc's __builtin_cpu_supports, whose probe of every feature runs in a constructor while the
// library loads, this costs nothing until a hardware path is chosen.
#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>

// Bits of CPUID leaf 1's ECX.
enum CpuX86Feature : unsigned {
    kCpuPclmul = 1u << 1,
    kCpuSsse3 = 1u << 9,
    kCpuSse41 = 1u << 19,
    kCpuAes = 1u << 25,
};

// Whether the processor has every feature of `features` (CpuX86Feature bits).
inline bool cpu_x86_has(unsigned features)
{
    static const unsigned ecx = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) ? ecx : 0u;
    }();
    return (ecx & features) == features;
}

#endif
