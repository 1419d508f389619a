// libFuzzer entry: the PKCS#11 entry points driven by a sequence of calls that the input spells, with
// hostile templates (wrong value sizes, unknown types, null values, nested arrays), stale and made-up
// handles, and output buffers of every size. Every line of the call trace is collected; no secret the
// harness passes (PINs, key values, data) may appear in it, as text or in hexadecimal.
#include "FuzzSupport.h"

#include "pkcs11/framework/Torvi_p11trace.h"
#include "pkcs11/framework/pkcs11.h"

#include <QFile>
#include <QStringList>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

using fuzzsupport::require;

namespace {

// Every secret the harness passes is made of this text, which nothing else in an input can spell.
const char kSecret[] = "Fz#Secret#7Q3kXp";

// Attribute types a template draws from; in about one attribute in ten the type is instead any
// value the input spells.
const CK_ATTRIBUTE_TYPE kTypes[] = {
    CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_APPLICATION, CKA_VALUE, CKA_OBJECT_ID, CKA_CERTIFICATE_TYPE,
    CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_KEY_TYPE, CKA_SUBJECT, CKA_ID, CKA_SENSITIVE, CKA_ENCRYPT, CKA_DECRYPT,
    CKA_WRAP, CKA_UNWRAP, CKA_SIGN, CKA_VERIFY, CKA_DERIVE, CKA_START_DATE, CKA_MODULUS, CKA_MODULUS_BITS,
    CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_COEFFICIENT, CKA_VALUE_LEN, CKA_EXTRACTABLE,
    CKA_LOCAL, CKA_NEVER_EXTRACTABLE, CKA_ALWAYS_SENSITIVE, CKA_MODIFIABLE, CKA_WRAP_TEMPLATE,
    CKA_UNWRAP_TEMPLATE, CKA_ALLOWED_MECHANISMS, CKA_CHECK_VALUE, CKA_TRUSTED, CKA_VENDOR_DEFINED};
// Values written into CK_ULONG-sized attributes: object classes, key types, the certificate type,
// small lengths, and the all-ones value.
const CK_ULONG kValues[] = {CKO_DATA, CKO_CERTIFICATE, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY, CKO_SECRET_KEY,
                            CKO_HW_FEATURE, CKK_RSA, CKK_DES, CKK_DES3, CKK_AES, CKK_GENERIC_SECRET, CKC_X_509,
                            0, 1, 16, 24, 32, ~CK_ULONG(0)};
// Mechanisms used by the init, key-generation and info calls, including the vendor-defined base
// value.
const CK_MECHANISM_TYPE kMechanisms[] = {
    CKM_SHA_1, CKM_SHA256, CKM_SHA384, CKM_SHA512, CKM_MD5, CKM_RSA_PKCS, CKM_RSA_X_509, CKM_SHA256_RSA_PKCS,
    CKM_RSA_PKCS_OAEP, CKM_RSA_PKCS_PSS, CKM_AES_ECB, CKM_AES_CBC, CKM_AES_CBC_PAD, CKM_DES_ECB, CKM_DES3_CBC,
    CKM_AES_KEY_GEN, CKM_DES_KEY_GEN, CKM_DES3_KEY_GEN, CKM_GENERIC_SECRET_KEY_GEN, CKM_RSA_PKCS_KEY_PAIR_GEN,
    CKM_VENDOR_DEFINED};

// Values of these types are always filled with the secret text when written, so the check at the
// end of the input covers them.
bool isSecretType(CK_ATTRIBUTE_TYPE type)
{
    return type == CKA_VALUE || type == CKA_PRIVATE_EXPONENT || type == CKA_PRIME_1 || type == CKA_COEFFICIENT;
}

// Trace sink that keeps every line; because admits returns true for any level, each traced line
// reaches write.
class CollectingSink : public P11TraceSink {
public:
    bool admits(int) const override { return true; }
    // Lines pile up across the calls of one input; LLVMFuzzerTestOneInput clears them at the start
    // of the next input.
    void write(int, const QString& text) override { lines << text; }
    QStringList lines;
};

// One run of calls. Buffers handed to the module live until the run ends.
class Run {
public:
    // Holds only a reference, so the provider must outlive the Run.
    explicit Run(FuzzedDataProvider& input) : in(input) {}

    void step();

private:
    // Each buffer is a new deque element, and emplace_back on a deque leaves the earlier elements
    // where they are, so pointers already handed to the module stay valid. The vector is
    // zero-filled.
    std::vector<std::uint8_t>& buffer(std::size_t size)
    {
        storage.emplace_back(size);
        return storage.back();
    }

    // A secret of 16 to 64 bytes, made of the secret text.
    std::vector<std::uint8_t>& secret()
    {
        // Cycles through the text, leaving out its terminating null, so a buffer longer than the
        // text repeats it from its first character.
        std::vector<std::uint8_t>& out = buffer(in.ConsumeIntegralInRange<std::size_t>(16, 64));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint8_t>(kSecret[i % (sizeof kSecret - 1)]);
        return out;
    }

    // Data for a cryptographic operation: a secret, or nothing with a null or a real pointer.
    std::pair<CK_BYTE_PTR, CK_ULONG> data()
    {
        // Of the four values, 0 gives a null pointer, 1 a real pointer with length 0, and 2 and 3
        // both give a secret.
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return {nullptr, 0};
        case 1:
            // A real pointer with length 0 takes a different path through the module's argument
            // checks than a null one.
            return {buffer(1).data(), 0};
        default: {
            std::vector<std::uint8_t>& s = secret();
            return {s.data(), s.size()};
        }
        }
    }

    // An output buffer of any size, or a null pointer for a length query.
    std::pair<CK_BYTE_PTR, CK_ULONG> output()
    {
        // Value 0 of 0 to 3 passes a null buffer but a length of up to 600, so the module is asked
        // for the size while the length claims room.
        if (in.ConsumeIntegralInRange<int>(0, 3) == 0)
            return {nullptr, in.ConsumeIntegralInRange<CK_ULONG>(0, 600)};
        // Sizes from 0 to 600 cover both too-small and large-enough output buffers.
        std::vector<std::uint8_t>& out = buffer(in.ConsumeIntegralInRange<std::size_t>(0, 600));
        return {out.data(), out.size()};
    }

    // When sessions exist, seven values of eight reuse one the module returned; otherwise the
    // handle is 0 to 8, which may be closed, stale or never opened.
    CK_SESSION_HANDLE session()
    {
        if (!sessions.empty() && in.ConsumeIntegralInRange<int>(0, 7) != 0)
            return sessions[in.ConsumeIntegralInRange<std::size_t>(0, sessions.size() - 1)];
        return in.ConsumeIntegralInRange<CK_SESSION_HANDLE>(0, 8);
    }

    // Same split as session(), but a made-up handle may be any CK_OBJECT_HANDLE value.
    CK_OBJECT_HANDLE object()
    {
        if (!objects.empty() && in.ConsumeIntegralInRange<int>(0, 7) != 0)
            return objects[in.ConsumeIntegralInRange<std::size_t>(0, objects.size() - 1)];
        return in.ConsumeIntegral<CK_OBJECT_HANDLE>();
    }

    CK_MECHANISM* mechanism()
    {
        // One value in sixteen passes a null mechanism.
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
            return nullptr;
        // The deque keeps &m valid for the rest of the run while later mechanisms are added.
        mechanisms.push_back(CK_MECHANISM{in.PickValueInArray(kMechanisms), nullptr, 0});
        CK_MECHANISM& m = mechanisms.back();
        if (in.ConsumeBool()) {
            // A parameter of 0 to 40 input bytes, whose length seldom matches what the mechanism
            // expects.
            std::vector<std::uint8_t>& parameter = buffer(in.ConsumeIntegralInRange<std::size_t>(0, 40));
            for (std::uint8_t& byte : parameter)
                byte = in.ConsumeIntegral<std::uint8_t>();
            m.pParameter = parameter.data();
            m.ulParameterLen = parameter.size();
        }
        return &m;
    }

    // A template of 0 to 6 attributes whose values are input values (or, when reading, empty buffers) of
    // any length, including lengths wrong for the type; array attributes hold a nested template.
    std::pair<CK_ATTRIBUTE_PTR, CK_ULONG> attributes(bool forReading, int depth = 0)
    {
        // A count of 0 gives an empty template, which may then be passed as a null pointer or as
        // the empty vector's data.
        const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 6);
        templates.emplace_back(count);
        std::vector<CK_ATTRIBUTE>& list = templates.back();
        for (CK_ATTRIBUTE& a : list) {
            a.type = in.ConsumeIntegralInRange<int>(0, 9) == 0 ? in.ConsumeIntegral<CK_ULONG>() : in.PickValueInArray(kTypes);
            const int shape = in.ConsumeIntegralInRange<int>(0, 7);
            // Array-typed attributes in a written top-level template get a nested template in six
            // of the eight shapes; the depth check allows one level only, so the recursion ends.
            if ((a.type & CKF_ARRAY_ATTRIBUTE) && depth == 0 && !forReading && shape < 6) {
                const auto nested = attributes(false, depth + 1);
                a.pValue = nested.first;
                // The length is in bytes; for example, three nested attributes where CK_ATTRIBUTE
                // is 24 bytes give 72.
                a.ulValueLen = nested.second * sizeof(CK_ATTRIBUTE);
            } else if (shape == 0) {
                a.pValue = nullptr;
                // When reading, null with length 0 asks for the needed length; when writing, null
                // with a length up to 64 claims a value that is not there.
                a.ulValueLen = forReading ? 0 : in.ConsumeIntegralInRange<CK_ULONG>(0, 64);
            } else if (forReading) {
                // A zero-filled buffer of 0 to 300 bytes for the module to fill or reject as too
                // small.
                std::vector<std::uint8_t>& out = buffer(in.ConsumeIntegralInRange<std::size_t>(0, 300));
                a.pValue = out.data();
                a.ulValueLen = out.size();
            } else if (isSecretType(a.type)) {
                std::vector<std::uint8_t>& s = secret();
                a.pValue = s.data();
                a.ulValueLen = s.size();
            } else if (shape < 4) {
                std::vector<std::uint8_t>& value = buffer(sizeof(CK_ULONG));
                // Shape 1 stores a boolean in a CK_ULONG-sized buffer but declares length 1;
                // shapes 2 and 3 store a table value at full width.
                const CK_ULONG v = shape == 1 ? CK_ULONG(in.ConsumeBool()) : in.PickValueInArray(kValues);
                std::memcpy(value.data(), &v, sizeof v);
                a.pValue = value.data();
                a.ulValueLen = shape == 1 ? 1 : sizeof v;
            } else {
                // Shapes 4 to 7 give 0 to 48 raw input bytes, a length usually wrong for the type.
                std::vector<std::uint8_t>& value = buffer(in.ConsumeIntegralInRange<std::size_t>(0, 48));
                for (std::uint8_t& byte : value)
                    byte = in.ConsumeIntegral<std::uint8_t>();
                a.pValue = value.data();
                a.ulValueLen = value.size();
            }
        }
        // An empty template may go out as a null pointer with count 0; a non-empty one always
        // passes its real data.
        return {list.empty() && in.ConsumeBool() ? nullptr : list.data(), list.size()};
    }

    FuzzedDataProvider& in;
    // These three deques own everything whose address the module receives; it is all freed only
    // when the Run is destroyed.
    std::deque<std::vector<std::uint8_t>> storage;
    std::deque<std::vector<CK_ATTRIBUTE>> templates;
    std::deque<CK_MECHANISM> mechanisms;
    // Handles the module returned during this input; they are kept after closing or destroying
    // calls, so later picks can hit stale handles.
    std::vector<CK_SESSION_HANDLE> sessions;
    std::vector<CK_OBJECT_HANDLE> objects;
    // Limits finalising and reinitialising to once per input.
    bool restarted = false;
};

void Run::step()
{
    // Written only by C_GetObjectSize.
    CK_ULONG length = 0;
    // Values 0 to 37 have their own case; only 38 reaches the default.
    switch (in.ConsumeIntegralInRange<int>(0, 38)) {
    case 0: {
        CK_SESSION_HANDLE handle = 0;
        // Half the time the usual flags; otherwise any flags, including ones without
        // CKF_SERIAL_SESSION.
        const CK_FLAGS flags = in.ConsumeBool() ? CKF_SERIAL_SESSION | CKF_RW_SESSION : in.ConsumeIntegral<CK_FLAGS>();
        if (C_OpenSession(in.ConsumeIntegralInRange<CK_SLOT_ID>(0, 1), flags, nullptr, nullptr, &handle) == CKR_OK)
            sessions.push_back(handle);
        break;
    }
    case 1:
        C_CloseSession(session());
        break;
    case 2: {
        std::vector<std::uint8_t>& pin = secret();
        // User types 0 to 3: the standard values 0 to 2 and 3, which is none of them.
        C_Login(session(), in.ConsumeIntegralInRange<CK_USER_TYPE>(0, 3), pin.data(), pin.size());
        break;
    }
    case 3:
        C_Logout(session());
        break;
    case 4: {
        const auto t = attributes(false);
        CK_OBJECT_HANDLE handle = 0;
        if (C_CreateObject(session(), t.first, t.second, &handle) == CKR_OK)
            objects.push_back(handle);
        break;
    }
    case 5: {
        const auto t = attributes(false);
        CK_OBJECT_HANDLE handle = 0;
        if (C_CopyObject(session(), object(), t.first, t.second, &handle) == CKR_OK)
            objects.push_back(handle);
        break;
    }
    case 6:
        C_DestroyObject(session(), object());
        break;
    case 7: {
        const auto t = attributes(true);
        // A reading template, so values the module copies out land in harness buffers while the
        // call is traced.
        C_GetAttributeValue(session(), object(), t.first, t.second);
        break;
    }
    case 8: {
        const auto t = attributes(false);
        C_SetAttributeValue(session(), object(), t.first, t.second);
        break;
    }
    case 9: {
        const auto t = attributes(false);
        C_FindObjectsInit(session(), t.first, t.second);
        break;
    }
    case 10: {
        CK_OBJECT_HANDLE found[8];
        CK_ULONG count = 0;
        // Asks for 0 to 8 handles into an 8-slot array; the reported count is clamped to 8 again
        // before being read.
        if (C_FindObjects(session(), found, in.ConsumeIntegralInRange<CK_ULONG>(0, 8), &count) == CKR_OK)
            objects.insert(objects.end(), found, found + std::min<CK_ULONG>(count, 8));
        break;
    }
    case 11:
        C_FindObjectsFinal(session());
        break;
    case 12:
        C_GetObjectSize(session(), object(), &length);
        break;
    case 13:
        C_DigestInit(session(), mechanism());
        break;
    case 14: {
        const auto d = data();
        auto o = output();
        // The length pointer may be null, so the module's handling of an output without a length
        // is reached.
        C_Digest(session(), d.first, d.second, o.first, in.ConsumeBool() ? &o.second : nullptr);
        break;
    }
    case 15: {
        const auto d = data();
        C_DigestUpdate(session(), d.first, d.second);
        break;
    }
    case 16: {
        auto o = output();
        C_DigestFinal(session(), o.first, in.ConsumeBool() ? &o.second : nullptr);
        break;
    }
    case 17:
        C_DigestKey(session(), object());
        break;
    case 18: {
        CK_SESSION_HANDLE s = session();
        CK_MECHANISM* m = mechanism();
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        // Each init takes the same session and mechanism but draws its own key handle.
        case 0: C_EncryptInit(s, m, object()); break;
        case 1: C_DecryptInit(s, m, object()); break;
        case 2: C_SignInit(s, m, object()); break;
        default: C_VerifyInit(s, m, object());
        }
        break;
    }
    case 19: {
        const auto d = data();
        auto o = output();
        CK_ULONG* outLength = in.ConsumeBool() ? &o.second : nullptr;
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: C_Encrypt(session(), d.first, d.second, o.first, outLength); break;
        case 1: C_Decrypt(session(), d.first, d.second, o.first, outLength); break;
        case 2: C_Sign(session(), d.first, d.second, o.first, outLength); break;
        // C_Verify takes the signature length by value, so the output buffer is passed as the
        // signature.
        default: C_Verify(session(), d.first, d.second, o.first, o.second);
        }
        break;
    }
    case 20: {
        const auto d = data();
        auto o = output();
        CK_ULONG* outLength = in.ConsumeBool() ? &o.second : nullptr;
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: C_EncryptUpdate(session(), d.first, d.second, o.first, outLength); break;
        case 1: C_DecryptUpdate(session(), d.first, d.second, o.first, outLength); break;
        case 2: C_SignUpdate(session(), d.first, d.second); break;
        default: C_VerifyUpdate(session(), d.first, d.second);
        }
        break;
    }
    case 21: {
        auto o = output();
        CK_ULONG* outLength = in.ConsumeBool() ? &o.second : nullptr;
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: C_EncryptFinal(session(), o.first, outLength); break;
        case 1: C_DecryptFinal(session(), o.first, outLength); break;
        case 2: C_SignFinal(session(), o.first, outLength); break;
        default: C_VerifyFinal(session(), o.first, o.second);
        }
        break;
    }
    case 22: {
        const auto t = attributes(false);
        CK_OBJECT_HANDLE handle = 0;
        if (C_GenerateKey(session(), mechanism(), t.first, t.second, &handle) == CKR_OK)
            objects.push_back(handle);
        break;
    }
    case 23: {
        auto o = output();
        C_GenerateRandom(session(), o.first, o.second);
        break;
    }
    case 24: {
        const auto d = data();
        C_SeedRandom(session(), d.first, d.second);
        break;
    }
    case 25: {
        CK_SESSION_INFO info;
        C_GetSessionInfo(session(), in.ConsumeBool() ? &info : nullptr);
        break;
    }
    case 26: {
        CK_TOKEN_INFO token;
        CK_SLOT_INFO slot;
        CK_MECHANISM_INFO mechanismInfo;
        const CK_SLOT_ID id = in.ConsumeIntegralInRange<CK_SLOT_ID>(0, 1);
        C_GetTokenInfo(id, &token);
        C_GetSlotInfo(id, &slot);
        C_GetMechanismInfo(id, in.PickValueInArray(kMechanisms), &mechanismInfo);
        CK_MECHANISM_TYPE list[64];
        CK_ULONG count = in.ConsumeIntegralInRange<CK_ULONG>(0, 64);
        // A count of up to 64 fits the list array; a null list asks for the number of mechanisms
        // alone.
        C_GetMechanismList(id, in.ConsumeBool() ? list : nullptr, &count);
        break;
    }
    case 27: {
        const auto d = data();
        auto o = output();
        C_WrapKey(session(), mechanism(), object(), object(), o.first, in.ConsumeBool() ? &o.second : nullptr);
        (void)d;
        break;
    }
    case 28: {
        const auto wrapped = data();
        const auto t = attributes(false);
        CK_OBJECT_HANDLE handle = 0;
        if (C_UnwrapKey(session(), mechanism(), object(), wrapped.first, wrapped.second, t.first, t.second, &handle)
            == CKR_OK)
            objects.push_back(handle);
        break;
    }
    case 29: {
        std::vector<std::uint8_t>& oldPin = secret();
        std::vector<std::uint8_t>& newPin = secret();
        if (in.ConsumeBool())
            C_SetPIN(session(), oldPin.data(), oldPin.size(), newPin.data(), newPin.size());
        else
            C_InitPIN(session(), newPin.data(), newPin.size());
        break;
    }
    case 31: {
        CK_INFO info;
        C_GetInfo(in.ConsumeBool() ? &info : nullptr);
        CK_SLOT_ID slotList[4];
        CK_ULONG count = in.ConsumeIntegralInRange<CK_ULONG>(0, 4);
        C_GetSlotList(in.ConsumeBool(), in.ConsumeBool() ? slotList : nullptr, &count);
        CK_FUNCTION_LIST_PTR functions = nullptr;
        C_GetFunctionList(&functions);
        CK_SLOT_ID slot = 0;
        // CKF_DONT_BLOCK keeps the call from waiting for a slot event.
        C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr);
        C_GetFunctionStatus(session());
        C_CancelFunction(session());
        break;
    }
    case 32: {
        std::vector<std::uint8_t>& pin = secret();
        CK_UTF8CHAR label[32];
        // C_InitToken takes a fixed 32-byte label; here it is all blanks.
        std::memset(label, ' ', sizeof label);
        C_InitToken(in.ConsumeIntegralInRange<CK_SLOT_ID>(0, 1), pin.data(), pin.size(), label);
        break;
    }
    case 33: {
        auto o = output();
        if (in.ConsumeBool())
            C_GetOperationState(session(), o.first, in.ConsumeBool() ? &o.second : nullptr);
        else
            C_SetOperationState(session(), o.first, o.second, object(), object());
        break;
    }
    case 34: {
        CK_SESSION_HANDLE s = session();
        CK_MECHANISM* m = mechanism();
        const auto d = data();
        auto o = output();
        CK_ULONG* outLength = in.ConsumeBool() ? &o.second : nullptr;
        if (in.ConsumeBool()) {
            // The init's result is not looked at, so the recover call also runs where the init
            // failed.
            C_SignRecoverInit(s, m, object());
            C_SignRecover(s, d.first, d.second, o.first, outLength);
        } else {
            C_VerifyRecoverInit(s, m, object());
            C_VerifyRecover(s, d.first, d.second, o.first, outLength);
        }
        break;
    }
    case 35: {
        const auto d = data();
        auto o = output();
        CK_ULONG* outLength = in.ConsumeBool() ? &o.second : nullptr;
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: C_DigestEncryptUpdate(session(), d.first, d.second, o.first, outLength); break;
        case 1: C_DecryptDigestUpdate(session(), d.first, d.second, o.first, outLength); break;
        case 2: C_SignEncryptUpdate(session(), d.first, d.second, o.first, outLength); break;
        default: C_DecryptVerifyUpdate(session(), d.first, d.second, o.first, outLength);
        }
        break;
    }
    case 36: {
        const auto t = attributes(false);
        CK_OBJECT_HANDLE handle = 0;
        C_DeriveKey(session(), mechanism(), object(), t.first, t.second, in.ConsumeBool() ? &handle : nullptr);
        break;
    }
    case 37: {
        const auto publicTemplate = attributes(false);
        const auto privateTemplate = attributes(false);
        // Key sizes stay small: a large key would only make the run slow, not reach other code.
        for (const auto& t : {publicTemplate, privateTemplate}) {
            // The clamp edits the templates already built; a null template pointer skips the loop.
            for (CK_ULONG i = 0; t.first && i < t.second; ++i) {
                CK_ATTRIBUTE& a = t.first[i];
                // Only full-width values are read, so a length-1 boolean value is left as is.
                if (a.type == CKA_MODULUS_BITS && a.pValue && a.ulValueLen == sizeof(CK_ULONG)) {
                    CK_ULONG bits;
                    std::memcpy(&bits, a.pValue, sizeof bits);
                    // For example, 4096 becomes 512, while 300 and 0 are kept.
                    bits = std::min<CK_ULONG>(bits, 512);
                    std::memcpy(a.pValue, &bits, sizeof bits);
                }
            }
        }
        CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
        if (C_GenerateKeyPair(session(), mechanism(), publicTemplate.first, publicTemplate.second,
                              privateTemplate.first, privateTemplate.second, &publicKey, &privateKey) == CKR_OK) {
            objects.push_back(publicKey);
            objects.push_back(privateKey);
        }
        break;
    }
    case 30:
        // Case 30 stands after 37 in the source but is chosen like the others.
        C_CloseAllSessions(in.ConsumeIntegralInRange<CK_SLOT_ID>(0, 1));
        // Every recorded session is dropped whichever slot was closed, so later picks use made-up
        // handles until new sessions are opened.
        sessions.clear();
        break;
    default:
        // Rare and at most once an input, as it costs the random generator's start: everything ends, handles
        // go stale.
        if (!restarted && in.ConsumeIntegralInRange<int>(0, 15) == 0) {
            restarted = true;
            // The sessions and objects lists survive this, so later calls in the input use handles
            // from before the restart.
            C_Finalize(nullptr);
            C_Initialize(nullptr);
        }
    }
}

// Lives for the whole process; registered once in LLVMFuzzerInitialize.
CollectingSink sink;

} // namespace

// The library stays initialised from one input to the next (starting it is costly); each input ends by
// closing every session, which drops its session objects and logs out.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // HOME is replaced before C_Initialize, so whatever the library reads or writes under the home
    // lies in the temporary folder.
    fuzzsupport::useOwnHome();
    require(C_Initialize(nullptr) == CKR_OK, "the library initialises");
    Qoz_TraceSetSink(&sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Only lines traced during this input are checked.
    sink.lines.clear();
    {
        FuzzedDataProvider input(data, size);
        // The Run and its buffers are destroyed at the closing brace, after the last call of the
        // input.
        Run run(input);
        // At most 64 calls, stopping early once the input is used up.
        for (int calls = 0; calls < 64 && input.remaining_bytes() > 0; ++calls)
            run.step();
    }
    // Brings the library back up when a restart step left it finalised, so the next input starts
    // initialised.
    C_Initialize(nullptr); // CKR_CRYPTOKI_ALREADY_INITIALIZED unless a call finalised it
    // Only slot 0 is closed here.
    C_CloseAllSessions(0);

    const QString trace = sink.lines.join('\n');
    // Every secret buffer starts with the text and is at least 16 bytes, so a whole secret in the
    // trace contains these first 8 characters.
    const QByteArray piece(kSecret, 8);
    require(!trace.contains(QString::fromLatin1(piece)), "no secret in the trace as text");
    // toHex gives lower-case digits; matching without case also finds upper-case hex dumps.
    require(!trace.contains(QString::fromLatin1(piece.toHex()), Qt::CaseInsensitive),
            "no secret in the trace in hexadecimal");
    return 0;
}
