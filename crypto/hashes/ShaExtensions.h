#pragma once
// Choice between the portable SHA-1 and SHA-256 compressions and those built on the processor's SHA
// extensions. The extensions are used when the processor has them (CPUID leaf 7, EBX bit 29, with SSSE3 and
// SSE4.1) unless the environment variable TORVI_CRYPTO_PORTABLE is "1" when the library first asks.
// Both paths give identical results; the portable one is always built.

// True when the SHA-1 and SHA-256 compressions currently run on the SHA extensions.
bool hash_shaExtensionsActive();

// Test hook: true forces the portable compressions, false returns to the detected choice.
void hash_forcePortable(bool portable);
