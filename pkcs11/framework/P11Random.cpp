#include "pkcs11/framework/P11Random.h"

#include <sys/random.h>

#include <cerrno>
#include <new>

// Until the crypto library's generator is wired in, every draw reads the kernel's generator directly;
// that state is per process already, so a forked child never repeats its parent's bytes.
struct P11Random {
};

CK_RV P11Random_construct(P11Random** random, const CK_BYTE*, CK_ULONG)
{
    *random = new (std::nothrow) P11Random;
    return *random ? CKR_OK : CKR_HOST_MEMORY;
}

CK_RV P11Random_destruct(P11Random** random)
{
    delete *random;
    *random = nullptr;
    return CKR_OK;
}

CK_RV P11Random_bytes(P11Random* random, CK_BYTE* buffer, CK_ULONG length)
{
    if (random == nullptr || (buffer == nullptr && length > 0))
        return CKR_GENERAL_ERROR;
    CK_ULONG done = 0;
    while (done < length) {
        const ssize_t n = getrandom(buffer + done, length - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return CKR_GENERAL_ERROR;
        done += static_cast<CK_ULONG>(n);
    }
    return CKR_OK;
}

CK_RV P11Random_reseed(P11Random* random, const CK_BYTE*, CK_ULONG)
{
    return random ? CKR_OK : CKR_GENERAL_ERROR;
}
