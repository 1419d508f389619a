#pragma once
// A generator for one call: seeded with 128 bytes from the token's generator and destroyed (its state
// wiped) when the call's scope ends, on every way out.
#include "crypto/generator/csprgbg.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"

class P11CallGenerator {
public:
    P11CallGenerator() = default;
    ~P11CallGenerator() { finish(); }
    P11CallGenerator(const P11CallGenerator&) = delete;
    P11CallGenerator& operator=(const P11CallGenerator&) = delete;

    // CKR_GENERAL_ERROR when the token's generator cannot seed it.
    CK_RV seed(P11Session* session)
    {
        if (made_)
            return CKR_OK;
        const CK_RV rv = P11Token_seedRNG(P11Session_getToken(session), &state_);
        made_ = rv == CKR_OK;
        return rv;
    }
    csprgbg_state* get() { return &state_; }
    // Destroys the state now; the library's status of that.
    int finish()
    {
        if (!made_)
            return 0;
        made_ = false;
        return csprgbg_exit(&state_);
    }

private:
    csprgbg_state state_{};
    bool made_ = false;
};
