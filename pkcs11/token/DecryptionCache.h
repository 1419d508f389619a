#pragma once
// The last successful RSA program result of the process, with the certificate id and the RSA input it was
// computed for, so that an identical request (a repeated decryption or signature, or the retry after
// CKR_BUFFER_TOO_SMALL) needs no second sign-in. One entry; its own lock; the result, which may be a
// decrypted secret, is wiped when it is replaced, cleared or destroyed.
#include <cstdint>
#include <mutex>
#include <vector>

class DecryptionCache {
public:
    using Bytes = std::vector<uint8_t>;

    DecryptionCache() = default;
    ~DecryptionCache();
    DecryptionCache(const DecryptionCache&) = delete;
    DecryptionCache& operator=(const DecryptionCache&) = delete;

    // The stored result when both the id and the input equal the stored ones.
    bool TryLookUp(const Bytes& certificateId, const Bytes& input, Bytes* result) const;
    void Insert(const Bytes& certificateId, const Bytes& input, const Bytes& result);
    void Clear();

    // The lock across fork(): taken before it, and given back after it in the parent and in the child, so
    // that neither inherits the entry half written.
    void HoldForFork() { mutex_.lock(); }
    void ReleaseAfterFork() { mutex_.unlock(); }

private:
    void clearInlock();

    mutable std::mutex mutex_;
    Bytes certificateId_;
    Bytes input_;
    Bytes result_;
};

// The process's cache.
extern DecryptionCache cache;
