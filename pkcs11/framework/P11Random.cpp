#include "pkcs11/framework/P11Random.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include <string.h>

#include "crypto/generator/csprgbg.h"

// The crypto library's number-theoretic generator, seeded with the token database's seed and getrandom(2).
// The process id of the last seeding tells a forked child, whose first draw reseeds from getrandom(2): a
// child never repeats its parent's stream. The generator serialises its own calls, so the token takes no lock for it.
struct P11Random {
    csprgbg_state state{};
    std::atomic<pid_t> seededBy{0};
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

} // namespace

CK_RV P11Random_construct(P11Random** random, const CK_BYTE* seed, CK_ULONG seedLength)
{
    *random = new (std::nothrow) P11Random;
    if (*random == nullptr)
        return CKR_HOST_MEMORY;
    if (csprgbg_init(&(*random)->state, seed, seedLength, nullptr, 0) != 0) {
        csprgbg_exit(&(*random)->state);
        delete *random;
        *random = nullptr;
        return CKR_GENERAL_ERROR;
    }
    // The database's seed is mixed with the kernel's, so no two generators share a stream even when their
    // seeds agree (a child that builds its token afresh after fork()).
    (*random)->seededBy = 0;
    const CK_RV rv = reseedAfterFork(*random);
    if (rv != CKR_OK)
        P11Random_destruct(random);
    return rv;
}

CK_RV P11Random_destruct(P11Random** random)
{
    if (*random == nullptr)
        return CKR_OK;
    if (csprgbg_exit(&(*random)->state) != 0)
        return CKR_GENERAL_ERROR;
    delete *random;
    *random = nullptr;
    return CKR_OK;
}

CK_RV P11Random_bytes(P11Random* random, CK_BYTE* buffer, CK_ULONG length)
{
    if (random == nullptr || (buffer == nullptr && length > 0))
        return CKR_GENERAL_ERROR;
    const CK_RV rv = reseedAfterFork(random);
    if (rv != CKR_OK)
        return rv;
    return csprgbg_bytes(&random->state, buffer, length) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV P11Random_reseed(P11Random* random, const CK_BYTE* seed, CK_ULONG length)
{
    if (random == nullptr || (seed == nullptr && length > 0))
        return CKR_GENERAL_ERROR;
    return csprgbg_reseed(&random->state, seed, length) == 0 ? CKR_OK : CKR_GENERAL_ERROR;
}
