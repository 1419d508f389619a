/*
 * Builds the AES tables once at compile time from the header's generators and publishes them as
 * plain pointers for the cipher code; the static_asserts pin sample entries so a wrong generator
 * fails the build.
 */
#include "protocol/pcfingerprint/AesTables.h"

namespace {

using namespace PcFpAesTables;

constexpr ByteTable sbox = makeSBox();
constexpr ByteTable sboxInv = makeSBoxInv(sbox);
constexpr WordTable mixColumn = makeMixColumn(sbox);
constexpr WordTable mixColumnInv = makeMixColumnInv(sboxInv);
constexpr RconTable roundConstants = makeRcon();

static_assert(sbox.values[0x00] == 0x63 && sbox.values[0x53] == 0xed, "FIPS 197, Figure 7");
static_assert(sboxInv.values[0x63] == 0x00, "inverse S-box");
static_assert(mixColumn.values[0x00] == 0xa56363c6u, "2·63, 63, 63, 3·63");

} // namespace

const unsigned char* const SBox = sbox.values;
const unsigned char* const SBoxInv = sboxInv.values;
const unsigned int* const MixColumn = mixColumn.values;
const unsigned int* const MixColumnInv = mixColumnInv.values;
const unsigned int* const rcon = roundConstants.values;
