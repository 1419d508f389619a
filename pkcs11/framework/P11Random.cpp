#include "pkcs11/framework/P11Random.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <string.h>

#include "crypto/generator/csprgbg.h"

// The crypto library's number-theoretic generator, seeded with the token database's seed and getrandom(2).
// The process id of the last seeding tells a forked child, whose first draw reseeds from getrandom(2): a
// child never repeats its parent's stream. The generator serialises its own calls, so the token takes no lock for it.
//
// Seeding fills the generator's pool (128 modular squarings of 1024-bit numbers), a cost that would fall on
// every process that loads the module; it waits for the first draw instead, so a host that only lists slots
// and tokens never pays it. Until then the database's seed is kept here.
struct P11Random {
    csprgbg_state state{};
    std::atomic<pid_t> seededBy{0};
    std::mutex startLock;
    std::atomic<bool> started{false};
    std::unique_ptr<CK_BYTE[]> seed;
    std::size_t seedLength = 0;
};

namespace {

constexpr std::size_t kForkReseedLength = 32;

bool kernelRandom(CK_BYTE* buffer, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = getrandom(buffer + done, length - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

CK_RV reseedAfterFork(P11Random* random)
{
    const pid_t self = getpid();
    if (random->seededBy.load() == self)
        return CKR_OK;
    CK_BYTE fresh[kForkReseedLength];
    const bool ok = kernelRandom(fresh, sizeof fresh) && csprgbg_reseed(&random->state, fresh, sizeof fresh) == 0;
    explicit_bzero(fresh, sizeof fresh);
    if (!ok)
        return CKR_GENERAL_ERROR;
    random->seededBy = self;
    return CKR_OK;
}

// Seeds the generator at its first use. The database's seed is mixed with the kernel's, so no two
// generators share a stream even when their seeds agree (a child that builds its token afresh after fork());
// both go in at once, in one pool refill. A failed start leaves the generator unstarted for a later try.
CK_RV start(P11Random* random)
{
    if (random->started.load(std::memory_order_acquire))
        return CKR_OK;
    std::lock_guard<std::mutex> lock(random->startLock);
    if (random->started.load(std::memory_order_relaxed))
        return CKR_OK;
    const std::size_t length = random->seedLength + kForkReseedLength;
    std::unique_ptr<CK_BYTE[]> material(new (std::nothrow) CK_BYTE[length]);
    if (material == nullptr)
        return CKR_HOST_MEMORY;
    if (random->seedLength != 0)
        std::memcpy(material.get(), random->seed.get(), random->seedLength);
    const bool fresh = kernelRandom(material.get() + random->seedLength, kForkReseedLength);
    const bool seeded = fresh && csprgbg_init(&random->state, material.get(), length, nullptr, 0) == 0;
    explicit_bzero(material.get(), length);
    if (!seeded) {
        if (fresh)
            csprgbg_exit(&random->state);
        return CKR_GENERAL_ERROR;
    }
    explicit_bzero(random->seed.get(), random->seedLength);
    random->seed.reset();
    random->seedLength = 0;
    random->seededBy = getpid();
    random->started.store(true, std::memory_order_release);
    return CKR_OK;
}

} // namespace

CK_RV P11Random_construct(P11Random** random, const CK_BYTE* seed, CK_ULONG seedLength)
{
    std::unique_ptr<P11Random> created(new (std::nothrow) P11Random);
    if (created == nullptr)
        return CKR_HOST_MEMORY;
    if (seedLength != 0) {
        created->seed.reset(new (std::nothrow) CK_BYTE[seedLength]);
        if (created->seed == nullptr)
            return CKR_HOST_MEMORY;
        std::memcpy(created->seed.get(), seed, seedLength);
        created->seedLength = seedLength;
    }
    *random = created.release();
    return CKR_OK;
}

CK_RV P11Random_destruct(P11Random** random)
{
    if (*random == nullptr)
        return CKR_OK;
    if ((*random)->started.load() && csprgbg_exit(&(*random)->state) != 0)
        return CKR_GENERAL_ERROR;
    if ((*random)->seed != nullptr)
        explicit_bzero((*random)->seed.get(), (*random)->seedLength);
    delete *random;
    *random = nullptr;
    return CKR_OK;
}

CK_RV P11Random_bytes(P11Random* random, CK_BYTE* buffer, CK_ULONG length)
{
    if (random == nullptr || (buffer == nullptr && length > 0))
        return CKR_GENERAL_ERROR;
    CK_RV rv = start(random);
    if (rv == CKR_OK)
        rv = reseedAfterFork(random);
    if (rv != CKR_OK)
        return rv;
    return csprgbg_bytes(&random->state, buffer, length) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV P11Random_reseed(P11Random* random, const CK_BYTE* seed, CK_ULONG length)
{
    if (random == nullptr || (seed == nullptr && length > 0))
        return CKR_GENERAL_ERROR;
    if (start(random) != CKR_OK)
        return CKR_GENERAL_ERROR;
    return csprgbg_reseed(&random->state, seed, length) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}
