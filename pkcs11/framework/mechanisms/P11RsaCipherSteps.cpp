// RSA encryption and decryption of the software object class: PKCS#1 v1.5 (block type 2), raw (X.509) and
// OAEP with SHA-1, one part only. The OAEP parameter and the decryption are those that the server-held key
// shares (P11RsaSharedSteps.h).
#include <vector>

#include "crypto/constant_time.h"
#include "crypto/generator/csprgbg.h"
#include "pkcs11/framework/P11RsaPadding.h"
#include "pkcs11/framework/P11RsaRaw.h"
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/framework/mechanisms/P11RsaSharedSteps.h"
#include "pkcs11/framework/mechanisms/P11RsaSteps.h"

namespace {

using Block = std::vector<CK_BYTE>;

// Builds a block of k bytes with a zero first byte, fills the other k - 1 bytes with the SHA-1
// OAEP encoding, then encrypts the whole block with the raw public operation.
CK_RV oaepEncrypt(P11Obj* key, P11Session* session, const P11OperationData_RSA_OAEP* oaep, const CK_BYTE* in,
                  CK_ULONG inLen, CK_BYTE* out, CK_ULONG k)
{
    Block block(k);
    // The block holds the padded message until the function returns, on every path.
    ct::WipeOnExit<Block> wipe(block); // key-sized secrets
    block.data()[0] = 0;
    csprgbg_state generator;
    // A fresh generator is seeded from the token for each encryption; if seeding fails, the
    // function returns at once.
    CK_RV rv = P11Token_seedRNG(session->token, &generator);
    if (rv != CKR_OK)
        return rv;
    const int encoded = OAEP_ENCODE_SHA1_SHA1(in, inLen, oaep->label, oaep->labelLength, block.data() + 1, k - 1,
                                              &generator);
    // The generator is shut down before the encoding result is looked at, so a failed encoding
    // still shuts it down.
    if (csprgbg_exit(&generator) != 0)
        return CKR_GENERAL_ERROR;
    if (encoded != 0)
        return CKR_FUNCTION_FAILED;
    // The caller's length was already set to k by encrypt.
    CK_ULONG length = k;
    return RSA_encrypt(session, key, block.data(), k, out, &length);
}

// One-part RSA encryption: length checks, an output size check, then padding by mechanism and the
// public-key operation.
CK_RV encrypt(P11Obj* key, P11Session* session, P11OperationData* data, CK_BYTE* in, CK_ULONG inLen, CK_BYTE* out,
              CK_ULONG* outLen)
{
    CK_ULONG k = 0;
    CK_RV rv = RSA_modulusLength(key, &k);
    if (rv != CKR_OK)
        return rv;
    // For a 256-byte modulus: PKCS#1 takes up to 245 bytes, OAEP up to 214 and raw up to 256.
    const CK_ULONG overhead = P11Rsa_paddingLength(data->mechanism);
    // Testing k < overhead first keeps k - overhead from wrapping around for a tiny modulus.
    if (k < overhead || inLen > k - overhead)
        return CKR_DATA_LEN_RANGE;
    // Raw input is encrypted as is, so as a number it must lie below the modulus.
    if (data->mechanism == CKM_RSA_X_509 && (rv = RSA_checkBelowModulus(key, in, inLen, CKR_DATA_INVALID)) != CKR_OK)
        return rv;
    // Asks whether the output can take k bytes before anything is padded; when it returns false,
    // rv holds the answer.
    if (!P11Mechanism_roomFor(out, outLen, k, &rv))
        return rv;
    *outLen = k;
    // Any mechanism not handled below falls through to CKR_MECHANISM_INVALID.
    switch (data->mechanism) {
    case CKM_RSA_PKCS: {
        Block block(k);
        ct::WipeOnExit<Block> wipe(block);
        // Block type 2 padding, with random filler drawn through the session.
        if (pkcs11_pad_pkcs1_block(2, block.data(), k, in, inLen, session) != 0)
            return CKR_FUNCTION_FAILED;
        return RSA_encrypt(session, key, block.data(), k, out, outLen);
    }
    case CKM_RSA_X_509:
        // Raw RSA encrypts the caller's bytes directly, without a padded copy.
        return RSA_encrypt(session, key, in, inLen, out, outLen);
    case CKM_RSA_PKCS_OAEP:
        // The label was stored at init by P11Rsa_cipherInit.
        return oaepEncrypt(key, session, P11OperationData_as<P11OperationData_RSA_OAEP>(data), in, inLen, out, k);
    }
    return CKR_MECHANISM_INVALID;
}

// RSA encrypts and decrypts in one part only.
CK_RV noUpdate(P11Obj*, P11Session*, P11OperationData*, CK_BYTE*, CK_ULONG, CK_BYTE*, CK_ULONG*)
{
    return CKR_MECHANISM_INVALID;
}

// Like noUpdate, so an RSA cipher operation can only be run in one part.
CK_RV noFinal(P11Obj*, P11Session*, P11OperationData*, CK_BYTE*, CK_ULONG*) { return CKR_MECHANISM_INVALID; }

} // namespace

// Fills only the encrypt and decrypt slots; the other slots of the table are left as they were.
void P11RsaCipherSteps(P11MechanismSteps& steps)
{
    steps.encryptInit = P11Rsa_cipherInit;
    steps.encrypt = encrypt;
    steps.encryptUpdate = noUpdate;
    steps.encryptFinal = noFinal;
    steps.decryptInit = P11Rsa_cipherInit;
    // Decryption uses the shared step with this class's own private-key operation, RSA_decrypt.
    steps.decrypt = P11Rsa_decryptStep<RSA_decrypt>;
    steps.decryptUpdate = noUpdate;
    steps.decryptFinal = noFinal;
}
