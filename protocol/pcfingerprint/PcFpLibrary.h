#pragma once

#include "protocol/pcfingerprint/PcFpSources.h"

#include <cstdint>

// The PC fingerprint library: a process-wide table of 32 slots of 32 bytes (the PcDna), filled once from the
// machine's properties, and the identifiers, authenticator and enrolment made from it. Results go to
// caller-supplied buffers of the sizes below; lengths are the caller's to check.
namespace PcFp {

constexpr int kSlots = 32;
constexpr int kSlotSize = 32;
constexpr int kTableSize = kSlots * kSlotSize;          // 1024
constexpr int kEnrolmentSize = kTableSize + kSlotSize;  // 1056
constexpr int kIvSize = 16;
constexpr int kSaltSize = 16;
constexpr int kCollectionBufferSize = 2000;

extern const char* const LibraryVersion; // "Linux 0.5a"

using Table = unsigned char[kSlots][kSlotSize];

// Fills the PcDna from the sources (the system's by default); returns LibraryVersion.
const char* Init();
const char* Init(const MachineSources& sources);

void GetIdentifiers(unsigned char* identifiers);
void Enroll(const unsigned char* iv, unsigned char* enrolment);
void GetAuthenticator(std::uint32_t mask, const unsigned char* salt, unsigned char* authenticator);

void CollectPcFpData(Table table, const MachineSources& sources);
void HashFingerprint(const unsigned char* text, int length, int slot, unsigned char* out);
void IntToStr2(int number, char* out);

void Close();
void ModifyPcDna(int slot);
std::uint64_t ReadCpuClockTickCounter();

} // namespace PcFp
