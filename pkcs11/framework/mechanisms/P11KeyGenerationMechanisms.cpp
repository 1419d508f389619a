// The key, key-pair and domain-parameter generation mechanisms of the software object class. Each step reads
// what it needs from the new object(s), which hold the checked template, and writes the key material with
// CKA_CLASS and CKA_KEY_TYPE; the generation flow then completes the objects and adds them.
//
// Random sources: secret keys, the SSL pre-master secret and the DSA key seed are drawn from the token's
// generator through the session; everything else from a generator of the call's own, seeded from the token's.
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "crypto/constant_time.h"
#include "crypto/rsa/rsamech.h"
#include "pkcs11/framework/P11CallGenerator.h"
#include "pkcs11/framework/P11Dig.h"
#include "pkcs11/framework/P11DomainParameters.h"
#include "pkcs11/framework/P11KeyGenProgress.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11Pbkdf2.h"
#include "pkcs11/framework/P11RsaPadding.h"
#include "pkcs11/framework/P11RsaRaw.h"
#include "pkcs11/framework/P11TemplatePolicy.h"
#include "pkcs11/framework/mechanisms/P11MechanismFamilies.h"

namespace {

using Kind = P11OperationDataKind;
using Bytes = std::vector<CK_BYTE>;
// The parameter check for mechanisms that take no parameter.
constexpr auto kNone = P11Mechanism_noParameter;

// Longest password, salt and secret key made here: far beyond any real one, short of the lengths that a pointer
// read as a length gives or that would exhaust memory.
constexpr CK_ULONG kMaxSecretLength = 1u << 16;
// Largest prime of the Diffie-Hellman parameters, the largest modulus the token's mechanisms name.
constexpr CK_ULONG kMaxDhPrimeBits = 4096;

// Stops at the first failure, so CKA_KEY_TYPE is not written if CKA_CLASS could not be.
CK_RV setClassAndType(P11Obj* obj, CK_OBJECT_CLASS objectClass, CK_KEY_TYPE keyType)
{
    const CK_RV rv = P11Obj_setUlongValue(obj, CKA_CLASS, objectClass);
    return rv != CKR_OK ? rv : P11Obj_setUlongValue(obj, CKA_KEY_TYPE, keyType);
}

// Writes CKA_VALUE with all of the vector's bytes, then marks the object a secret key of the given
// type.
CK_RV setSecret(P11Obj* obj, CK_KEY_TYPE keyType, const Bytes& value)
{
    const CK_RV rv = P11Obj_setValue(obj, CKA_VALUE, value.data(), value.size());
    return rv != CKR_OK ? rv : setClassAndType(obj, CKO_SECRET_KEY, keyType);
}

// ---- secret keys -------------------------------------------------------------------------------------------

CK_RV randomKey(P11Obj* key, P11Session* session, CK_KEY_TYPE keyType)
{
    // CKA_VALUE_LEN is required here; a failure to read it is returned as is.
    CK_ULONG length = 0;
    CK_RV rv = P11Obj_getUlongValue(key, CKA_VALUE_LEN, &length);
    if (rv != CKR_OK)
        return rv;
    // Lengths are in bytes: RC2 takes 1 to 128 and RC4 takes 1 to 256. For example, RC4 with 300
    // is CKR_ATTRIBUTE_VALUE_INVALID.
    if ((keyType == CKK_RC2 && (length < 1 || length > 128)) || (keyType == CKK_RC4 && (length < 1 || length > 256)))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    // AES takes only 16, 24 or 32 bytes. Any other length, such as 20, is inconsistent with the
    // template.
    if (keyType == CKK_AES && length != 16 && length != 24 && length != 32)
        return CKR_TEMPLATE_INCONSISTENT;
    // Generic secrets are capped at 65536 bytes, so a huge CKA_VALUE_LEN never sizes the buffer
    // below.
    if (keyType == CKK_GENERIC_SECRET && length > kMaxSecretLength)
        return CKR_ATTRIBUTE_VALUE_INVALID;
    Bytes value(length);
    // Wipes the key bytes when the function returns, on success and on every failure path.
    ct::WipeOnExit<Bytes> wipe(value);
    rv = P11Session_generateRandom(session, value.data(), length);
    return rv != CKR_OK ? rv : setSecret(key, keyType, value);
}

CK_RV desKey(P11Obj* key, P11Session* session, CK_KEY_TYPE keyType, CK_ULONG parts)
{
    // parts is 1, 2 or 3 (from generateKey), giving 8, 16 or 24 bytes.
    Bytes value(parts * 8);
    ct::WipeOnExit<Bytes> wipe(value);
    for (CK_ULONG part = 0; part < parts; ++part) {
        CK_BYTE* bytes = &value[part * 8];
        // Each 8-byte part is drawn again, in place, until forceAndCheckDesKey returns true for
        // it. A failure of the random source ends the loop with its error.
        do {
            const CK_RV rv = P11Session_generateRandom(session, bytes, 8);
            if (rv != CKR_OK)
                return rv;
        } while (!forceAndCheckDesKey(bytes));
    }
    return setSecret(key, keyType, value);
}

CK_RV sslPreMasterKey(P11Obj* key, P11Session* session, const CK_MECHANISM* mechanism)
{
    // Requires a CK_VERSION parameter of exact size before it is dereferenced below.
    if (mechanism->pParameter == nullptr || mechanism->ulParameterLen != sizeof(CK_VERSION))
        return CKR_MECHANISM_PARAM_INVALID;
    CK_ULONG length = 0;
    // CKA_VALUE_LEN is optional. When it cannot be read it is ignored; when it is given it must be
    // 48.
    const CK_RV lengthRv = P11Obj_getUlongValue(key, CKA_VALUE_LEN, &length);
    if (lengthRv == CKR_OK && length != 48)
        return CKR_TEMPLATE_INCONSISTENT;
    const auto* version = static_cast<const CK_VERSION*>(mechanism->pParameter);
    // 48 bytes: the version's major and minor in bytes 0 and 1, then 46 random bytes.
    Bytes value(48);
    ct::WipeOnExit<Bytes> wipe(value);
    value[0] = version->major;
    value[1] = version->minor;
    const CK_RV rv = P11Session_generateRandom(session, &value[2], 46);
    return rv != CKR_OK ? rv : setSecret(key, CKK_GENERIC_SECRET, value);
}

// The parameter's last member holds the password length itself (see CK_PKCS5_PBKD2_PARAMS).
CK_RV passwordKey(P11Obj* key, const CK_MECHANISM* mechanism)
{
    // Accepts only a salt given in the parameter, HMAC-SHA1 as the PRF, no PRF data, and salt and
    // password of at most 65536 bytes. A null pointer is allowed only with a zero length.
    const auto* params = static_cast<const CK_PKCS5_PBKD2_PARAMS*>(mechanism->pParameter);
    if (params == nullptr || mechanism->ulParameterLen != sizeof(CK_PKCS5_PBKD2_PARAMS) ||
        params->saltSource != CKZ_SALT_SPECIFIED || params->prf != CKP_PKCS5_PBKD2_HMAC_SHA1 ||
        params->pPrfData != nullptr || params->ulPrfDataLen != 0 ||
        params->ulSaltSourceDataLen > kMaxSecretLength || params->ulPasswordLen > kMaxSecretLength ||
        (params->pSaltSourceData == nullptr && params->ulSaltSourceDataLen != 0) ||
        (params->pPassword == nullptr && params->ulPasswordLen != 0))
        return CKR_MECHANISM_PARAM_INVALID;
    CK_KEY_TYPE keyType = 0;
    CK_RV rv = P11Obj_getUlongValue(key, CKA_KEY_TYPE, &keyType);
    if (rv != CKR_OK)
        return rv;
    const bool des = keyType == CKK_DES || keyType == CKK_DES2 || keyType == CKK_DES3;
    // DES types have fixed lengths of 8, 16 and 24 bytes and ignore CKA_VALUE_LEN. Every other
    // type must give CKA_VALUE_LEN.
    CK_ULONG length = keyType == CKK_DES ? 8 : keyType == CKK_DES2 ? 16 : keyType == CKK_DES3 ? 24 : 0;
    if (!des && (rv = P11Obj_getUlongValue(key, CKA_VALUE_LEN, &length)) != CKR_OK)
        return rv;
    // A zero or over-long length, such as CKA_VALUE_LEN 0, is inconsistent with the template.
    if (length == 0 || length > kMaxSecretLength)
        return CKR_TEMPLATE_INCONSISTENT;
    Bytes value(length);
    ct::WipeOnExit<Bytes> wipe(value);
    // Derives length bytes straight into the wiped buffer. The library's out-of-memory status maps
    // to CKR_HOST_MEMORY and any other failure to CKR_FUNCTION_FAILED.
    const int status = PBKDF2_HMACSHA1(params->pPassword, params->ulPasswordLen,
                                       static_cast<const CK_BYTE*>(params->pSaltSourceData),
                                       params->ulSaltSourceDataLen, params->iterations, length, value.data());
    if (status == kPbkdf2NoMemory)
        return CKR_HOST_MEMORY;
    if (status != 0)
        return CKR_FUNCTION_FAILED;
    // For DES types, each derived byte for which CalculateParity is false has its low bit flipped,
    // changing only that bit.
    if (des)
        for (CK_BYTE& byte : value)
            if (!CalculateParity(byte))
                byte ^= 1;
    return setSecret(key, keyType, value);
}

// ---- domain parameters ---------------------------------------------------------------------------------------

// Runs a parameter procedure with a generator of the call's own; a failure to destroy it goes through the
// library's status map.
template <typename Procedure>
CK_RV withCallGenerator(P11Session* session, Procedure procedure)
{
    // A seed failure returns before the procedure runs. Otherwise finish always runs, and the
    // procedure's error takes precedence over finish's status, which is mapped only when the
    // procedure succeeded.
    P11CallGenerator generator;
    CK_RV rv = generator.seed(session);
    if (rv != CKR_OK)
        return rv;
    rv = procedure(generator.get());
    const int status = generator.finish();
    return rv != CKR_OK ? rv : maperror2p11error(status);
}

// bytes is the capacity handed to a generator. length goes in as that capacity and comes back as
// the count written, so only length bytes are stored.
struct Buffer {
    explicit Buffer(CK_ULONG size) : bytes(size), length(size) {}
    Bytes bytes;
    CK_ULONG length;
};

// The class, key type and values of generated domain parameters, stored in the order given.
CK_RV setDomainParameters(P11Obj* obj, CK_KEY_TYPE keyType,
                          std::initializer_list<std::pair<CK_ATTRIBUTE_TYPE, const Buffer*>> values)
{
    CK_RV rv = setClassAndType(obj, CKO_DOMAIN_PARAMETERS, keyType);
    // Stops at the first failed write; attributes already written stay on the object.
    for (auto it = values.begin(); rv == CKR_OK && it != values.end(); ++it)
        rv = P11Obj_setValue(obj, it->first, it->second->bytes.data(), it->second->length);
    return rv;
}

CK_RV dsaParameters(P11Obj* obj, P11Session* session)
{
    CK_ULONG bits = 0;
    CK_RV rv = P11Obj_getUlongValue(obj, CKA_PRIME_BITS, &bits);
    if (rv != CKR_OK)
        return rv;
    // DSA primes of 512 to 1024 bits. The fixed buffers fit that range: 128 bytes for p and g
    // (1024 bits) and 20 bytes for q (160 bits).
    if (bits < 512 || bits > 1024)
        return CKR_TEMPLATE_INCONSISTENT;
    Buffer p(128), q(20), g(128);
    rv = withCallGenerator(session, [&](csprgbg_state* generator) {
        return gen_dsa_domain_parameters(static_cast<int>(bits), generator, p.bytes.data(), &p.length,
                                         q.bytes.data(), &q.length, g.bytes.data(), &g.length) == 0
                   ? CKR_OK
                   : CKR_FUNCTION_FAILED;
    });
    return rv == CKR_OK ? setDomainParameters(obj, CKK_DSA, {{CKA_PRIME, &p}, {CKA_SUBPRIME, &q}, {CKA_BASE, &g}})
                        : rv;
}

CK_RV dhParameters(P11Obj* obj, P11Session* session)
{
    CK_ULONG bits = 0;
    CK_RV rv = P11Obj_getUlongValue(obj, CKA_PRIME_BITS, &bits);
    if (rv != CKR_OK)
        return rv;
    // DH primes of 512 to 4096 bits.
    if (bits < 512 || bits > kMaxDhPrimeBits)
        return CKR_TEMPLATE_INCONSISTENT;
    // Rounds the bits up to whole bytes: 1023 bits gives 128 bytes, and 1025 gives 129.
    Buffer p((bits + 7) / 8), g((bits + 7) / 8);
    rv = withCallGenerator(session, [&](csprgbg_state* generator) {
        return gen_dh_domain_parameters(static_cast<int>(bits), generator, p.bytes.data(), &p.length,
                                        g.bytes.data(), &g.length) == 0
                   ? CKR_OK
                   : CKR_FUNCTION_FAILED;
    });
    return rv == CKR_OK ? setDomainParameters(obj, CKK_DH, {{CKA_PRIME, &p}, {CKA_BASE, &g}}) : rv;
}

CK_RV x942Parameters(P11Obj* obj, P11Session* session)
{
    CK_ULONG bits = 0, subprimeBits = 0;
    CK_RV rv = P11Obj_getUlongValue(obj, CKA_PRIME_BITS, &bits);
    if (rv != CKR_OK)
        return rv;
    // X9.42 primes need at least 1024 bits, with bit 0x100 clear. 1024 (0x400) and 1536 (0x600)
    // pass; 1280 (0x500) fails.
    if (bits < 1024 || (bits & 0x100) != 0 || bits > kMaxDhPrimeBits)
        return CKR_TEMPLATE_INCONSISTENT;
    rv = P11Obj_getUlongValue(obj, CKA_SUBPRIME_BITS, &subprimeBits);
    if (rv != CKR_OK)
        return rv;
    // The subprime needs at least 160 bits and fewer bits than the prime, for example 160 bits
    // with a 1024-bit prime.
    if (subprimeBits < 160 || subprimeBits >= bits)
        return CKR_TEMPLATE_INCONSISTENT;
    // q is sized from subprimeBits, so 160 bits gives 20 bytes.
    Buffer p((bits + 7) / 8), g((bits + 7) / 8), q((subprimeBits + 7) / 8);
    rv = withCallGenerator(session, [&](csprgbg_state* generator) {
        return gen_x9_42_dh_domain_parameters(static_cast<int>(bits), static_cast<int>(subprimeBits), generator,
                                              p.bytes.data(), &p.length, g.bytes.data(), &g.length,
                                              q.bytes.data(), &q.length) == 0
                   ? CKR_OK
                   : CKR_FUNCTION_FAILED;
    });
    // X9.42 parameters are stored as prime, base, then subprime.
    return rv == CKR_OK
               ? setDomainParameters(obj, CKK_X9_42_DH, {{CKA_PRIME, &p}, {CKA_BASE, &g}, {CKA_SUBPRIME, &q}})
               : rv;
}

// Parameter mechanisms also come through this step and fill the object passed as key with domain
// parameters.
CK_RV generateKey(const P11Mechanism& row, P11Obj* key, P11Session* session, CK_MECHANISM* mechanism)
{
    switch (row.mechanism) {
    case CKM_RC2_KEY_GEN:
    case CKM_RC4_KEY_GEN:
    case CKM_GENERIC_SECRET_KEY_GEN:
    case CKM_AES_KEY_GEN:
        // These four take their key type from the row's makes entry, and randomKey checks the
        // length for that type.
        return randomKey(key, session, row.makes.keyType);
    case CKM_DES_KEY_GEN:
        return desKey(key, session, CKK_DES, 1);
    case CKM_DES2_KEY_GEN:
        return desKey(key, session, CKK_DES2, 2);
    case CKM_DES3_KEY_GEN:
        return desKey(key, session, CKK_DES3, 3);
    case CKM_SSL3_PRE_MASTER_KEY_GEN:
        return sslPreMasterKey(key, session, mechanism);
    case CKM_PKCS5_PBKD2:
        return passwordKey(key, mechanism);
    case CKM_DSA_PARAMETER_GEN:
        return dsaParameters(key, session);
    case CKM_DH_PKCS_PARAMETER_GEN:
        return dhParameters(key, session);
    case CKM_X9_42_DH_PARAMETER_GEN:
        return x942Parameters(key, session);
    default:
        return CKR_MECHANISM_INVALID;
    }
}

// ---- key pairs -------------------------------------------------------------------------------------------------

CK_RV copyAttribute(P11Obj* from, P11Obj* to, CK_ATTRIBUTE_TYPE type)
{
    // Copies one attribute's bytes. If from lacks the attribute, the getter's error ends the copy.
    Bytes value;
    const CK_RV rv = P11Obj_getBytes(from, type, &value);
    return rv != CKR_OK ? rv : P11Obj_setValue(to, type, value.data(), value.size());
}

CK_RV copyAttributes(P11Obj* from, P11Obj* to, std::initializer_list<CK_ATTRIBUTE_TYPE> types)
{
    // Stops at the first failed copy.
    for (CK_ATTRIBUTE_TYPE type : types)
        if (const CK_RV rv = copyAttribute(from, to, type); rv != CKR_OK)
            return rv;
    return CKR_OK;
}

// The modulus sizes that the token's RSA mechanisms take.
CK_RV rsaSizeAllowed(P11Session* session, CK_ULONG bits)
{
    // The bounds come from CKM_RSA_PKCS's mechanism info, so generated moduli fall within the
    // sizes that mechanism reports.
    CK_MECHANISM_INFO info{};
    const CK_RV rv = P11Token_getMechanismInfo(P11Session_getToken(session), CKM_RSA_PKCS, &info);
    if (rv != CKR_OK)
        return rv;
    return bits >= info.ulMinKeySize && bits <= info.ulMaxKeySize ? CKR_OK : CKR_KEY_SIZE_RANGE;
}

CK_RV rsaPair(P11Obj* privateKey, P11Obj* publicKey, P11Session* session)
{
    CK_ULONG bits = 0;
    P11Dig e;
    // Both the exponent and CKA_MODULUS_BITS come from the public key's template.
    CK_RV rv = P11Obj_getAndAllocAttributeAsDig(publicKey, CKA_PUBLIC_EXPONENT, e.receive());
    if (rv == CKR_OK)
        rv = P11Obj_getUlongValue(publicKey, CKA_MODULUS_BITS, &bits);
    if (rv != CKR_OK)
        return rv;
    if (rv = rsaSizeAllowed(session, bits); rv != CKR_OK)
        return rv;
    // The exponent must be at least 3, odd, and shorter than the modulus. For 2048 bits, 65537
    // passes (its top bit index is 16), while 2 or 4 fail.
    if (map_compare_dig(e, 3) < 0 || !map_testbit(e, 0) || map_topb(e) >= static_cast<int32_t>(bits))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    // Room per number is twice the modulus bits plus 64, so 2048 bits gives 4160.
    const uint32_t room = 2 * static_cast<uint32_t>(bits) + 64;
    P11Dig n(room), p(room), q(room), d(room), exponent(room);
    // If any allocation failed, its number tests false and the call answers CKR_HOST_MEMORY.
    if (!n || !p || !q || !d || !exponent)
        return CKR_HOST_MEMORY;
    // The generator receives a copy of e, so e stays as requested for the comparison after
    // generation.
    map_copy(e, exponent);
    P11KeyGenProgress progress;
    P11KeyGenProgress_init(&progress, session);
    // Progress is recorded only when the session supplies a notify callback.
    map_progress* record = progress.notify != nullptr ? &progress.record : nullptr;
    P11CallGenerator generator;
    // A seed failure is reported as CKR_GENERAL_ERROR rather than as the seed's own value.
    if (generator.seed(session) != CKR_OK)
        return CKR_GENERAL_ERROR;
    map_status status = rsa_generate_rsa_key_progress(generator.get(), n, static_cast<int>(bits), p, 2, 1, q, 2, 1,
                                                      exponent, 1, d, record);
    // finish's status is combined with the generator's, so a failure to finish also fails
    // generation.
    status |= generator.finish();
    // The key must keep the requested exponent. An allocation bit in the status gives
    // CKR_HOST_MEMORY; anything else gives CKR_GENERAL_ERROR.
    if (status != MAP_OK || map_compare(exponent, e) != 0)
        return status & MAP_ALLOCATION ? CKR_HOST_MEMORY : CKR_GENERAL_ERROR;

    // crt receives dp, dq and qInverse derived from p, q and d. It is freed at the end, whatever
    // rv is.
    private_modulus crt{};
    status = map_prepare_private_modulus(p, q, d, &crt);
    rv = status == MAP_OK ? CKR_OK : status & MAP_ALLOCATION ? CKR_HOST_MEMORY : CKR_GENERAL_ERROR;
    // The public key gets the modulus and its class and type. Its exponent stays the one from the
    // template.
    if (rv == CKR_OK)
        rv = P11Obj_setDigValue(publicKey, CKA_MODULUS, n);
    if (rv == CKR_OK)
        rv = setClassAndType(publicKey, CKO_PUBLIC_KEY, CKK_RSA);
    const std::pair<CK_ATTRIBUTE_TYPE, const dig*> values[] = {
        {CKA_MODULUS, n},   {CKA_PRIVATE_EXPONENT, d}, {CKA_PUBLIC_EXPONENT, e},   {CKA_PRIME_1, p},
        {CKA_PRIME_2, q},   {CKA_EXPONENT_1, crt.dp},  {CKA_EXPONENT_2, crt.dq},   {CKA_COEFFICIENT, crt.qInverse},
    };
    // The eight private values are written in table order, stopping at the first failure.
    for (const auto& [type, value] : values)
        if (rv == CKR_OK)
            rv = P11Obj_setDigValue(privateKey, type, value);
    if (rv == CKR_OK)
        rv = setClassAndType(privateKey, CKO_PRIVATE_KEY, CKK_RSA);
    map_free_private_modulus(&crt);
    return rv;
}

CK_RV dsaPair(P11Obj* privateKey, P11Obj* publicKey, P11Session* session)
{
    // p, q and g come from the public key's template.
    P11Dig p, q, g;
    CK_RV rv = P11Obj_getAndAllocAttributeAsDig(publicKey, CKA_PRIME, p.receive());
    if (rv == CKR_OK)
        rv = P11Obj_getAndAllocAttributeAsDig(publicKey, CKA_SUBPRIME, q.receive());
    if (rv == CKR_OK)
        rv = P11Obj_getAndAllocAttributeAsDig(publicKey, CKA_BASE, g.receive());
    if (rv != CKR_OK)
        return rv;
    // The exponentiation for the secret x works modulo an odd p only, as every prime above 2 is.
    if (map_compare_dig(q, 1) <= 0 || map_compare_dig(p, 1) <= 0 || !map_testbit(p, 0))
        return CKR_TEMPLATE_INCONSISTENT;
    // xkey is 20 random bytes from the token's generator, which G with kFips186T turns into x's 20
    // bytes. Both buffers are wiped as soon as they are used.
    CK_BYTE xkey[20], xBytes[20];
    rv = P11Session_generateRandom(session, xkey, sizeof xkey);
    if (rv != CKR_OK)
        return rv;
    G(kFips186T, xkey, 160, xBytes);
    ct::wipe(xkey, sizeof xkey);
    // Room is taken from p's bit length: a 1024-bit p has a top bit index of 1023, giving
    // 2*1024+64 = 2112.
    const uint32_t room = 2 * static_cast<uint32_t>(map_topb(p) + 1) + 64;
    P11Dig x(room), y(room);
    if (!x || !y)
        return CKR_HOST_MEMORY;
    map_status status = P11Dig_read(x, xBytes, sizeof xBytes);
    ct::wipe(xBytes, sizeof xBytes);
    // x is the 20 bytes read as a number and reduced modulo q.
    if (status == MAP_OK)
        status = map_mod(x, q, nullptr);
    if (status == MAP_OK)
        status = P11Dig_secretPower(g, x, q, p, y);
    if (status != MAP_OK)
        return maperror2p11error(status);
    // The public key gets y and its class and type first. Then p, q and g are copied to the
    // private key, which gets x.
    rv = P11Obj_setDigValue(publicKey, CKA_VALUE, y);
    if (rv == CKR_OK)
        rv = setClassAndType(publicKey, CKO_PUBLIC_KEY, CKK_DSA);
    if (rv == CKR_OK)
        rv = copyAttributes(publicKey, privateKey, {CKA_PRIME, CKA_SUBPRIME, CKA_BASE});
    if (rv == CKR_OK)
        rv = P11Obj_setDigValue(privateKey, CKA_VALUE, x);
    return rv == CKR_OK ? setClassAndType(privateKey, CKO_PRIVATE_KEY, CKK_DSA) : rv;
}

// PKCS#3 (no subprime: x below p, or of exactly CKA_VALUE_BITS bits) and X9.42 (x below q) key pairs.
CK_RV dhPair(P11Obj* privateKey, P11Obj* publicKey, P11Session* session, CK_KEY_TYPE keyType)
{
    const bool x942 = keyType == CKK_X9_42_DH;
    P11Dig p, g, q;
    CK_RV rv = P11Obj_getAndAllocAttributeAsDig(publicKey, CKA_PRIME, p.receive());
    if (rv == CKR_OK)
        rv = P11Obj_getAndAllocAttributeAsDig(publicKey, CKA_BASE, g.receive());
    if (rv == CKR_OK && x942)
        rv = P11Obj_getAndAllocAttributeAsDig(publicKey, CKA_SUBPRIME, q.receive());
    if (rv != CKR_OK)
        return rv;
    // CKA_VALUE_BITS applies only to PKCS#3 and is optional. When it is missing
    // (CKR_TEMPLATE_INCOMPLETE), 0 means no fixed length.
    CK_ULONG valueBits = 0;
    if (!x942) {
        rv = P11Obj_getUlongValue(privateKey, CKA_VALUE_BITS, &valueBits);
        if (rv == CKR_TEMPLATE_INCOMPLETE)
            valueBits = 0;
        else if (rv != CKR_OK)
            return rv;
    }
    const int32_t primeBits = map_topb(p) + 1;
    // p needs at least 2 bits and must be odd, X9.42 needs q above 1, and a fixed value length may
    // not exceed p's bits.
    if (primeBits < 2 || !map_testbit(p, 0) || (x942 && map_compare_dig(q, 1) <= 0) ||
        valueBits > static_cast<CK_ULONG>(primeBits))
        return CKR_TEMPLATE_INCONSISTENT;
    const uint32_t room = 2 * static_cast<uint32_t>(primeBits) + 64;
    P11Dig x(room), y(room), lo(room), hi(room);
    if (!x || !y || !lo || !hi)
        return CKR_HOST_MEMORY;
    // With CKA_VALUE_BITS v, lo is 2^(v-1) and hi is 2^v, the bounds of v-bit numbers; v = 160
    // gives 2^159 and 2^160. Otherwise lo is 1 and hi is q for X9.42 or p for PKCS#3.
    if (valueBits != 0) {
        map_pow2(lo, static_cast<uint32_t>(valueBits - 1));
        map_pow2(hi, static_cast<uint32_t>(valueBits));
    } else {
        map_itodig(lo, 1);
        map_copy(x942 ? q.get() : p.get(), hi);
    }
    map_status status = MAP_OK;
    // Both x (drawn between lo and hi) and y (computed from g, x, hi and p) are made inside the
    // procedure, so they run before the generator is finished.
    rv = withCallGenerator(session, [&](csprgbg_state* generator) {
        status = csprgbg_range(generator, lo, hi, x);
        if (status == MAP_OK)
            status = P11Dig_secretPower(g, x, hi, p, y);
        return maperror2p11error(status);
    });
    if (rv != CKR_OK)
        return rv;
    // The same write order as the DSA pair. X9.42 also copies its subprime to the private key.
    rv = P11Obj_setDigValue(publicKey, CKA_VALUE, y);
    if (rv == CKR_OK)
        rv = setClassAndType(publicKey, CKO_PUBLIC_KEY, keyType);
    if (rv == CKR_OK)
        rv = copyAttributes(publicKey, privateKey, {CKA_PRIME, CKA_BASE});
    if (rv == CKR_OK && x942)
        rv = copyAttribute(publicKey, privateKey, CKA_SUBPRIME);
    if (rv == CKR_OK)
        rv = P11Obj_setDigValue(privateKey, CKA_VALUE, x);
    return rv == CKR_OK ? setClassAndType(privateKey, CKO_PRIVATE_KEY, keyType) : rv;
}

CK_RV generateKeyPair(const P11Mechanism& row, P11Obj* privateKey, P11Obj* publicKey, P11Session* session,
                      CK_MECHANISM*)
{
    // The mechanism parameter is not used. Each pair mechanism reads its inputs from the public
    // key's template.
    switch (row.mechanism) {
    case CKM_RSA_PKCS_KEY_PAIR_GEN:
        return rsaPair(privateKey, publicKey, session);
    case CKM_DSA_KEY_PAIR_GEN:
        return dsaPair(privateKey, publicKey, session);
    case CKM_DH_PKCS_KEY_PAIR_GEN:
        return dhPair(privateKey, publicKey, session, CKK_DH);
    case CKM_X9_42_DH_KEY_PAIR_GEN:
        return dhPair(privateKey, publicKey, session, CKK_X9_42_DH);
    default:
        return CKR_MECHANISM_INVALID;
    }
}

// Only the two generation slots are set.
const P11MechanismSteps kGenerationSteps = [] {
    P11MechanismSteps steps{};
    steps.generateKey = generateKey;
    steps.generateKeyPair = generateKeyPair;
    return steps;
}();

// makes holds {kind, 0, keyType}, with no public kind for a single object.
#define GENERATE_ROW(mechanism, check, kind, keyType)                                                     \
    {mechanism, CKF_GENERATE, check, 0, Kind::simple, 0, &kGenerationSteps, {kind, 0, keyType}}
// The arguments come in public-then-private order, but makes stores them as {private kind, public
// kind, key type}.
#define PAIR_ROW(mechanism, publicKind, privateKind, keyType)                                             \
    {mechanism, CKF_GENERATE_KEY_PAIR, kNone, 0, Kind::simple, 0, &kGenerationSteps,                      \
     {privateKind, publicKind, keyType}}

// CKM_SSL3_PRE_MASTER_KEY_GEN makes a DES-family key as far as the template is concerned, so that
// CKA_VALUE_LEN is not required; CKM_PKCS5_PBKD2's template is checked as a derivation's. CKM_EC_KEY_PAIR_GEN
// is known to the template checks but makes nothing here.
const P11Mechanism kGeneration[] = {
    GENERATE_ROW(CKM_RC2_KEY_GEN, kNone, P11_KIND_OTHER_SECRET, CKK_RC2),
    GENERATE_ROW(CKM_RC4_KEY_GEN, kNone, P11_KIND_OTHER_SECRET, CKK_RC4),
    GENERATE_ROW(CKM_DES_KEY_GEN, kNone, P11_KIND_DES_SECRET, CKK_DES),
    GENERATE_ROW(CKM_DES2_KEY_GEN, kNone, P11_KIND_DES_SECRET, CKK_DES2),
    GENERATE_ROW(CKM_DES3_KEY_GEN, kNone, P11_KIND_DES_SECRET, CKK_DES3),
    GENERATE_ROW(CKM_GENERIC_SECRET_KEY_GEN, kNone, P11_KIND_OTHER_SECRET, CKK_GENERIC_SECRET),
    GENERATE_ROW(CKM_SSL3_PRE_MASTER_KEY_GEN, P11Mechanism_parameterOfLength<sizeof(CK_VERSION)>,
                 P11_KIND_DES_SECRET, CKK_GENERIC_SECRET),
    GENERATE_ROW(CKM_PKCS5_PBKD2, P11Mechanism_parameterOfLength<sizeof(CK_PKCS5_PBKD2_PARAMS)>, 0, 0),
    GENERATE_ROW(CKM_AES_KEY_GEN, kNone, P11_KIND_OTHER_SECRET, CKK_AES),
    GENERATE_ROW(CKM_DSA_PARAMETER_GEN, kNone, P11_KIND_DSA_PARAMS, CKK_DSA),
    GENERATE_ROW(CKM_DH_PKCS_PARAMETER_GEN, kNone, P11_KIND_DH_PARAMS, CKK_DH),
    GENERATE_ROW(CKM_X9_42_DH_PARAMETER_GEN, kNone, P11_KIND_X942_PARAMS, CKK_X9_42_DH),
    PAIR_ROW(CKM_RSA_PKCS_KEY_PAIR_GEN, P11_KIND_RSA_PUBLIC, P11_KIND_RSA_PRIVATE, CKK_RSA),
    PAIR_ROW(CKM_DSA_KEY_PAIR_GEN, P11_KIND_DSA_PUBLIC, P11_KIND_DSA_PRIVATE, CKK_DSA),
    PAIR_ROW(CKM_DH_PKCS_KEY_PAIR_GEN, P11_KIND_DH_PUBLIC, P11_KIND_DH_PRIVATE, CKK_DH),
    PAIR_ROW(CKM_X9_42_DH_KEY_PAIR_GEN, P11_KIND_X942_PUBLIC, P11_KIND_X942_PRIVATE, CKK_X9_42_DH),
    PAIR_ROW(CKM_EC_KEY_PAIR_GEN, P11_KIND_EC_PUBLIC, P11_KIND_EC_PRIVATE, CKK_EC),
};
#undef GENERATE_ROW
#undef PAIR_ROW


} // namespace

// Hands the 17 rows to the software object class.
P11MechanismRows P11KeyGenerationMechanisms() { return {kGeneration, std::size(kGeneration)}; }
