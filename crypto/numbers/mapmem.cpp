// Guarded allocation of numbers: a hidden word before the number holds its word count + 1, and a guard word
// after it catches writes beyond the number's storage when the number is released.
#include "crypto/numbers/mapinternal.h"

#include "crypto/constant_time.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kGuardWord = 0x6D5E1F3A;
// The largest count whose block size (count + 2 words) fits both the hidden word and size_t.
constexpr uint32_t kMaxWords = 0x3FFFFFFDu;

// Only reported by map_version: released numbers are wiped whatever its state.
std::atomic<int> static_map_zeromem{0};

} // namespace

int map_zeromem_state()
{
    return static_map_zeromem.load(std::memory_order_relaxed);
}

dig* map_xalloc(uint32_t words)
{
    if (words > kMaxWords)
        return nullptr;
    auto* block = static_cast<uint32_t*>(std::malloc((static_cast<size_t>(words) + 2) * sizeof(uint32_t)));
    if (!block)
        return nullptr;
    block[0] = words + 1;
    block[words + 1] = kGuardWord;
    return block + 1;
}

map_status map_xfree(dig* x)
{
    if (!x)
        return MAP_OK;
    uint32_t* block = x - 1;
    const uint32_t hidden = block[0];
    if (hidden == 0 || block[hidden] != kGuardWord)
        return MAP_OVERFLOW;  // the block is kept: its true size is unknown
    // Numbers hold keys and intermediate values of private-key operations: wipe them all.
    ct::wipe(block, (static_cast<size_t>(hidden) + 1) * sizeof(uint32_t));
    std::free(block);
    return MAP_OK;
}

void map_zeromemOn()
{
    static_map_zeromem.store(1, std::memory_order_relaxed);
}

void map_zeromemOff()
{
    static_map_zeromem.store(0, std::memory_order_relaxed);
}

map_status map_free_all()
{
    return MAP_OK;
}
