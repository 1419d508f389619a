// Attribute sets of the token's objects, made from one stored certificate, and the certificate and NSS
// trust classes. The key objects of one certificate share its CKA_ID, so that an application finds the
// private key of a certificate it has chosen.
#include "pkcs11/token/Torvi_certobjects.h"

#include <QLocale>

#include <new>
#include <vector>

#include "certificates/X509Certificate.h"
#include "crypto/hashers/Sha256.h"
#include "crypto/hashes/HashMechanism.h"
#include "pkcs11/framework/P11Der.h"
#include "pkcs11/framework/P11ObjAttributes.h"
#include "pkcs11/framework/P11Obj_SW.h"
#include "pkcs11/token/P11Obj_Torvi.h"
#include "pkcs11/token/Torvi_privatekey.h"

namespace {

// The only two DER tags that spkInfoToBitStringContent checks: the SEQUENCEs of
// SubjectPublicKeyInfo and of its algorithm identifier, and the BIT STRING holding the key.
constexpr CK_BYTE kTagSequence = 0x30;
constexpr CK_BYTE kTagBitString = 0x03;

// What the attribute sets take from one certificate.
struct CertificateFacts {
    // SHA-256 of the whole certificate DER; every object made from the same certificate gets this
    // as CKA_ID, which is how a chosen certificate leads to its key objects.
    ByteArray id;
    ByteArray subject;
    ByteArray issuer;
    QByteArray serialNumber; // the whole DER INTEGER
    ByteArray publicKeyInfo;
    QByteArray label;
};

QByteArray constructLabel(const X509Certificate& certificate)
{
    // The date is converted to UTC before it is formatted, so the day does not shift with the
    // host's time zone. The format still follows the system locale, so the label text can differ
    // between hosts.
    const QString date = QLocale::system().toString(certificate.notBefore.toUTC().date(), QLocale::ShortFormat);
    return (certificate.subject.toString() + "; Gyldigt fra: " + date).toUtf8();
}

// CKR_ARGUMENTS_BAD for a certificate that cannot be parsed.
CK_RV readFacts(const CK_BYTE* der, CK_ULONG length, CertificateFacts* facts)
{
    if (der == nullptr)
        return CKR_ARGUMENTS_BAD;
    // Any exception other than bad_alloc, such as a parse failure, maps to CKR_ARGUMENTS_BAD.
    // facts may then be partly filled, but every caller returns on a failure without reading it.
    try {
        const ByteArray_constSlice bytes(der, length);
        const X509Certificate certificate = X509Certificate::Parse(bytes);
        facts->id = Sha256::Hash(bytes);
        facts->subject = certificate.getSubjectNameAsBlob();
        facts->issuer = certificate.getIssuerNameAsBlob();
        facts->serialNumber = certificate.encodedSerialNumber();
        facts->publicKeyInfo = certificate.getSubjectPublicKeyInfoAsBlob();
        facts->label = constructLabel(certificate);
        return CKR_OK;
    } catch (const std::bad_alloc&) {
        return CKR_HOST_MEMORY;
    } catch (...) {
        return CKR_ARGUMENTS_BAD;
    }
}

// Sets attributes one after the other into a store or a software object; the first failure stops it.
class AttributeWriter {
public:
    // Exactly one of store_ and obj_ is set. bytes() chooses the target by testing store_.
    explicit AttributeWriter(P11AttrObj* store) : store_(store) {}
    explicit AttributeWriter(P11Obj* obj) : obj_(obj) {}

    void bytes(CK_ATTRIBUTE_TYPE type, const void* value, CK_ULONG length)
    {
        // After the first failure every later call does nothing. A caller can therefore write a
        // whole attribute set and check rv once at the end, and that value is the first error.
        if (rv == CKR_OK)
            rv = store_ ? P11AttrObj_setValue(store_, type, value, length) : P11Obj_setValue(obj_, type, value, length);
    }
    void bytes(CK_ATTRIBUTE_TYPE type, const ByteArray& value) { bytes(type, value.data(), value.size()); }
    void bytes(CK_ATTRIBUTE_TYPE type, const QByteArray& value)
    {
        bytes(type, value.constData(), static_cast<CK_ULONG>(value.size()));
    }
    void empty(CK_ATTRIBUTE_TYPE type) { bytes(type, nullptr, 0); }
    void ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) { bytes(type, &value, sizeof value); }
    void flag(CK_ATTRIBUTE_TYPE type, CK_BBOOL value) { bytes(type, &value, sizeof value); }

    // CKA_TOKEN, CKA_PRIVATE and CKA_MODIFIABLE of every object of the token.
    void storageFlags()
    {
        flag(CKA_TOKEN, CK_TRUE);
        flag(CKA_PRIVATE, CK_FALSE);
        flag(CKA_MODIFIABLE, CK_FALSE);
    }

    CK_RV rv = CKR_OK;

private:
    P11AttrObj* store_ = nullptr;
    P11Obj* obj_ = nullptr;
};

// Modulus and public exponent of the certificate's RSA key, without leading zero octets.
CK_RV readRsaKey(const ByteArray& publicKeyInfo, std::vector<CK_BYTE>* modulus, std::vector<CK_BYTE>* exponent)
{
    const CK_BYTE* key = nullptr;
    CK_ULONG keyLength = 0;
    if (spkInfoToBitStringContent(publicKeyInfo.data(), publicKeyInfo.size(), &key, &keyLength) != CKR_OK)
        return CKR_GENERAL_ERROR;
    // length is passed by pointer to ber2rsa_publickey. It is reset to keyLength before the second
    // call because the first call may have changed it. The first call, with null buffers, only
    // learns the two sizes that the vectors are resized to.
    CK_ULONG length = keyLength, modulusLength = 0, exponentLength = 0;
    if (ber2rsa_publickey(key, &length, nullptr, &modulusLength, nullptr, &exponentLength) != 0 ||
        modulusLength == 0)
        return CKR_GENERAL_ERROR;
    modulus->resize(modulusLength);
    exponent->resize(exponentLength);
    length = keyLength;
    if (ber2rsa_publickey(key, &length, modulus->data(), &modulusLength, exponent->data(), &exponentLength) != 0)
        return CKR_GENERAL_ERROR;
    return CKR_OK;
}

// What the key objects take from a certificate: its facts and its RSA key's numbers.
struct KeyFacts {
    CertificateFacts certificate;
    std::vector<CK_BYTE> modulus, exponent;
};

CK_RV readKeyFacts(const CK_BYTE* der, CK_ULONG length, KeyFacts* key)
{
    const CK_RV rv = readFacts(der, length, &key->certificate);
    // The RSA numbers are read only after the certificate has parsed. A parse failure keeps its
    // CKR_ARGUMENTS_BAD, while a key that cannot be read gives CKR_GENERAL_ERROR.
    return rv == CKR_OK ? readRsaKey(key->certificate.publicKeyInfo, &key->modulus, &key->exponent) : rv;
}

// The attributes that the private and the public key share: all but their usage flags.
void keyHead(AttributeWriter& w, CK_OBJECT_CLASS objectClass, const KeyFacts& key)
{
    const CertificateFacts& facts = key.certificate;
    w.ulong(CKA_CLASS, objectClass);
    w.storageFlags();
    w.bytes(CKA_LABEL, facts.label);
    w.ulong(CKA_KEY_TYPE, CKK_RSA);
    w.bytes(CKA_ID, facts.id);
    w.empty(CKA_START_DATE);
    w.empty(CKA_END_DATE);
    w.flag(CKA_DERIVE, CK_FALSE);
    w.flag(CKA_LOCAL, CK_FALSE);
    w.ulong(CKA_KEY_GEN_MECHANISM, CK_UNAVAILABLE_INFORMATION);
    w.bytes(CKA_SUBJECT, facts.subject);
    w.flag(CKA_SENSITIVE, CK_TRUE);
    w.bytes(CKA_MODULUS, key.modulus.data(), key.modulus.size());
    w.bytes(CKA_PUBLIC_EXPONENT, key.exponent.data(), key.exponent.size());
}

// ---- the certificate and trust classes ----

CK_RV destructStored(P11Obj** obj)
{
    // A null pointer, or a pointer to null, is accepted as already destroyed, so constructStored's
    // failure path can call this at any point.
    if (obj == nullptr || *obj == nullptr)
        return CKR_OK;
    auto* stored = static_cast<P11Obj_Torvi*>(*obj);
    const CK_RV rv = P11Obj_Torvi_finiStored(stored);
    // This matches the new (std::nothrow) in constructStored. The store and the header are already
    // released by finiStored.
    delete stored;
    *obj = nullptr;
    return rv;
}

// Both class tables are built once at static initialisation and differ only in name. Their fixed
// addresses are what P11Obj_Torvi_copyStored compares.
const P11ObjClass kCertificateClass = [] {
    P11ObjClass c = P11Obj_Torvi_storedClass("P11Obj_Torvi_Certificate");
    c.destruct = destructStored;
    c.copy = P11Obj_Torvi_copyStored;
    return c;
}();

const P11ObjClass kTrustClass = [] {
    P11ObjClass c = P11Obj_Torvi_storedClass("P11Obj_NetscapeTrust");
    c.destruct = destructStored;
    c.copy = P11Obj_Torvi_copyStored;
    return c;
}();

CK_RV constructStored(P11Obj** obj, const P11ObjClass* clazz, const CK_BYTE* der, CK_ULONG length,
                      CK_RV (*load)(P11AttrObj*, const CK_BYTE*, CK_ULONG))
{
    if (obj == nullptr || der == nullptr)
        return CKR_ARGUMENTS_BAD;
    *obj = nullptr;
    P11Obj_Torvi* made = nullptr;
    CK_RV rv = P11Obj_Torvi_guardedNew([&] {
        made = new (std::nothrow) P11Obj_Torvi;
        return made ? CKR_OK : CKR_HOST_MEMORY;
    });
    if (rv != CKR_OK)
        return rv;
    rv = P11Obj_Torvi_initStored(made, clazz);
    if (rv != CKR_OK) {
        // P11Obj_Torvi_initStored has already unwound whatever it set up, so only the allocation
        // is left to free.
        delete made;
        return rv;
    }
    rv = load(made->attributes, der, length);
    P11Obj* result = made;
    if (rv != CKR_OK) {
        // From here the object is fully initialised, so it is torn down through destructStored
        // (which needs a P11Obj**, hence result) rather than by delete.
        destructStored(&result);
        return rv;
    }
    *obj = result;
    return CKR_OK;
}

} // namespace

CK_RV spkInfoToBitStringContent(const CK_BYTE* spki, CK_ULONG length, const CK_BYTE** content,
                                CK_ULONG* contentLength)
{
    // Walks SEQUENCE { SEQUENCE algorithm, BIT STRING key }. For a 294-byte RSA-2048
    // SubjectPublicKeyInfo, the header 30 82 01 22 gives innerLength 290 with octets 3, and
    // 1+3+290 = 294. The algorithm SEQUENCE 30 0D spans 15 bytes, moving at from 4 to 19. The BIT
    // STRING 03 82 01 0F gives innerLength 271, moving at to 23. The byte at 23 is 0, so the
    // content starts at 24 and is 270 bytes long.
    if (spki == nullptr || length < 2 || spki[0] != kTagSequence)
        return CKR_GENERAL_ERROR;
    CK_ULONG innerLength = 0, octets = 0;
    // The outer SEQUENCE must span the input exactly, so trailing bytes after it are refused.
    if (ber2length(spki + 1, length - 1, &innerLength, &octets) != 0 || 1 + octets + innerLength != length)
        return CKR_GENERAL_ERROR;
    CK_ULONG at = 1 + octets;
    // The algorithm identifier, skipped.
    if (length - at < 2 || spki[at] != kTagSequence ||
        ber2length(spki + at + 1, length - at - 1, &innerLength, &octets) != 0)
        return CKR_GENERAL_ERROR;
    at += 1 + octets + innerLength;
    if (length - at < 2 || spki[at] != kTagBitString ||
        ber2length(spki + at + 1, length - at - 1, &innerLength, &octets) != 0)
        return CKR_GENERAL_ERROR;
    at += 1 + octets;
    // The first content octet of a BIT STRING counts its unused bits. A key must use whole octets,
    // so that count must be 0, and it is excluded from the content.
    if (innerLength < 1 || spki[at] != 0)
        return CKR_GENERAL_ERROR;
    *content = spki + at + 1;
    *contentLength = innerLength - 1;
    return CKR_OK;
}

CK_RV P11Obj_Torvi_Certiticate_loadAttributes(P11AttrObj* store, const CK_BYTE* der, CK_ULONG length)
{
    CertificateFacts facts;
    CK_RV rv = readFacts(der, length, &facts);
    if (rv != CKR_OK)
        return rv;
    AttributeWriter w(store);
    w.ulong(CKA_CLASS, CKO_CERTIFICATE);
    w.storageFlags();
    w.bytes(CKA_LABEL, facts.label);
    w.ulong(CKA_CERTIFICATE_TYPE, CKC_X_509);
    // The certificate is always marked trusted.
    w.flag(CKA_TRUSTED, CK_TRUE);
    // Category 0 and the Java MIDP domain 0 are the PKCS#11 "unspecified" values.
    w.ulong(CKA_CERTIFICATE_CATEGORY, 0);
    w.empty(CKA_CHECK_VALUE);
    w.empty(CKA_START_DATE);
    w.empty(CKA_END_DATE);
    w.bytes(CKA_SUBJECT, facts.subject);
    w.bytes(CKA_ID, facts.id);
    w.bytes(CKA_ISSUER, facts.issuer);
    w.bytes(CKA_SERIAL_NUMBER, facts.serialNumber);
    w.bytes(CKA_VALUE, der, length);
    w.empty(CKA_URL);
    w.empty(CKA_HASH_OF_SUBJECT_PUBLIC_KEY);
    w.empty(CKA_HASH_OF_ISSUER_PUBLIC_KEY);
    w.ulong(CKA_JAVA_MIDP_SECURITY_DOMAIN, 0);
    return w.rv;
}

CK_RV P11Obj_NetscapeTrust_loadAttributes(P11AttrObj* store, const CK_BYTE* der, CK_ULONG length)
{
    CertificateFacts facts;
    CK_RV rv = readFacts(der, length, &facts);
    if (rv != CKR_OK)
        return rv;
    // hash_mes takes a 32-bit length, so a longer input is refused rather than silently truncated
    // by the cast.
    if (length > 0xFFFFFFFFu)
        return CKR_ARGUMENTS_BAD;
    // These are the SHA-1 and MD5 digest sizes that NSS matches trust objects by.
    CK_BYTE sha1[20];
    CK_BYTE md5[16];
    if (hash_mes(HASH_SHA1, 0, der, static_cast<uint32_t>(length), sha1) != 0 ||
        hash_mes(HASH_MD5, 0, der, static_cast<uint32_t>(length), md5) != 0)
        return CKR_GENERAL_ERROR;
    AttributeWriter w(store);
    w.ulong(CKA_CLASS, CKO_NSS_TRUST);
    w.storageFlags();
    w.bytes(CKA_ID, facts.id);
    w.bytes(CKA_LABEL, facts.label);
    w.bytes(CKA_CERT_SHA1_HASH, sha1, sizeof sha1);
    w.bytes(CKA_CERT_MD5_HASH, md5, sizeof md5);
    w.bytes(CKA_ISSUER, facts.issuer);
    w.bytes(CKA_SERIAL_NUMBER, facts.serialNumber);
    // A trusted delegator is trusted as an issuer. This holds for server, client and e-mail use,
    // while code signing is explicitly untrusted.
    w.ulong(CKA_TRUST_SERVER_AUTH, CKT_NSS_TRUSTED_DELEGATOR);
    w.ulong(CKA_TRUST_CLIENT_AUTH, CKT_NSS_TRUSTED_DELEGATOR);
    w.ulong(CKA_TRUST_EMAIL_PROTECTION, CKT_NSS_TRUSTED_DELEGATOR);
    w.ulong(CKA_TRUST_CODE_SIGNING, CKT_NSS_UNTRUSTED);
    w.flag(CKA_TRUST_STEP_UP_APPROVED, CK_FALSE);
    return w.rv;
}

CK_RV P11Obj_Torvi_PrivateKey_loadAttributes(P11AttrObj* store, const CK_BYTE* der, CK_ULONG length)
{
    KeyFacts key;
    const CK_RV rv = readKeyFacts(der, length, &key);
    if (rv != CKR_OK)
        return rv;
    AttributeWriter w(store);
    keyHead(w, CKO_PRIVATE_KEY, key);
    w.flag(CKA_DECRYPT, CK_TRUE);
    w.flag(CKA_SIGN, CK_TRUE);
    w.flag(CKA_SIGN_RECOVER, CK_TRUE);
    w.flag(CKA_UNWRAP, CK_TRUE);
    w.flag(CKA_EXTRACTABLE, CK_FALSE);
    w.flag(CKA_ALWAYS_SENSITIVE, CK_TRUE);
    w.flag(CKA_NEVER_EXTRACTABLE, CK_FALSE);
    w.flag(CKA_WRAP_WITH_TRUSTED, CK_FALSE);
    w.flag(CKA_ALWAYS_AUTHENTICATE, CK_FALSE);
    return w.rv;
}

CK_RV P11Obj_Torvi_PublicKey_load(P11Obj* obj, const CK_BYTE* der, CK_ULONG length)
{
    KeyFacts key;
    const CK_RV rv = readKeyFacts(der, length, &key);
    if (rv != CKR_OK)
        return rv;
    // The public key goes into a software object through P11Obj_setValue, not into a read-only
    // stored-attribute object like the other three.
    AttributeWriter w(obj);
    keyHead(w, CKO_PUBLIC_KEY, key);
    w.flag(CKA_ENCRYPT, CK_TRUE);
    w.flag(CKA_VERIFY, CK_TRUE);
    w.flag(CKA_VERIFY_RECOVER, CK_TRUE);
    w.flag(CKA_WRAP, CK_TRUE);
    // The bit count is eight times the byte length of the modulus. For example, a 256-byte modulus
    // gives 2048.
    w.ulong(CKA_MODULUS_BITS, 8 * key.modulus.size());
    return w.rv;
}

// Callers receive the addresses of the static tables, so comparing a class table by address
// identifies these classes.
const P11ObjClass* P11Obj_Torvi_Certificate_GetClass() { return &kCertificateClass; }
const P11ObjClass* P11Obj_NetscapeTrust_GetClass() { return &kTrustClass; }

CK_RV P11Obj_Torvi_Certificate_construct(P11Obj** obj, const CK_BYTE* der, CK_ULONG length)
{
    return constructStored(obj, &kCertificateClass, der, length, P11Obj_Torvi_Certiticate_loadAttributes);
}

CK_RV P11Obj_NetscapeTrust_construct(P11Obj** obj, const CK_BYTE* der, CK_ULONG length)
{
    return constructStored(obj, &kTrustClass, der, length, P11Obj_NetscapeTrust_loadAttributes);
}

CK_RV P11Obj_Torvi_PublicKey_construct(P11Obj** obj, const CK_BYTE* der, CK_ULONG length)
{
    // The same argument checks as constructStored, made before any object exists, so a bad call
    // allocates nothing.
    if (obj == nullptr || der == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_RV rv = P11Obj_SW_construct(obj);
    if (rv != CKR_OK)
        return rv;
    rv = P11Obj_Torvi_PublicKey_load(*obj, der, length);
    if (rv != CKR_OK)
        P11Obj_SW_destruct(obj);
    return rv;
}

// The public key is a software object, so it must be released with the software destructor and not
// with destructStored.
CK_RV P11Obj_Torvi_PublicKey_destruct(P11Obj** obj)
{
    return P11Obj_SW_destruct(obj);
}
