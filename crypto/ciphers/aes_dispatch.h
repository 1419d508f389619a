#pragma once
// Which AES implementation the block functions and the cipher modes use. The processor's AES instructions are
// used where supported unless the environment variable TORVI_CRYPTO_PORTABLE is "1" at the first AES call;
// tests switch between the two paths with aes_force_portable, so that both are checked on every run.

bool aes_hardware_enabled();
void aes_force_portable(bool portable);
