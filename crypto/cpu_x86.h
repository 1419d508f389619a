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

// Bits of CPUID leaf 7 (subleaf 0)'s EBX.
enum CpuX86Feature7 : unsigned {
    kCpuAvx2 = 1u << 5,
    kCpuBmi2 = 1u << 8,
    kCpuAvx512f = 1u << 16,
    kCpuAdx = 1u << 19,
    kCpuAvx512Ifma = 1u << 21,
    kCpuSha = 1u << 29,
    kCpuAvx512Vl = 1u << 31,
};

// Whether the processor has every feature of `features` (CpuX86Feature7 bits). AVX2 also needs the
// operating system to save the YMM registers, and AVX-512 the opmask and ZMM registers besides, which leaf 1's
// OSXSAVE and XCR0 tell.
inline bool cpu_x86_has7(unsigned features)
{
    static const unsigned ebx = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
            return 0u;
        unsigned leaf1[4] = {};
        __get_cpuid(1, &leaf1[0], &leaf1[1], &leaf1[2], &leaf1[3]);
        const bool osxsave = (leaf1[2] & (1u << 27)) != 0;
        unsigned xcr0 = 0, xcr0High = 0;
        if (osxsave)
            __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
        if ((xcr0 & 6u) != 6u)  // SSE and AVX state
            ebx &= ~static_cast<unsigned>(kCpuAvx2);
        if ((xcr0 & 0xe6u) != 0xe6u)  // and the opmask, upper ZMM and ZMM16-31 state
            ebx &= ~static_cast<unsigned>(kCpuAvx512f | kCpuAvx512Ifma | kCpuAvx512Vl);
        return ebx;
    }();
    return (ebx & features) == features;
}

#endif
