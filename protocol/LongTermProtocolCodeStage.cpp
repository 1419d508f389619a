// The stages after a successful password stage of an RSA operation: the one-time code (E and F), the
// telephone call and the user activation.
#include "protocol/LongTermProtocol.h"

#include "certificates/CertificateHandler.h"
#include "certificates/MultiCertificate.h"
#include "certificates/OcesCertificate.h"
#include "certificates/RsaPublicKey.h"
#include "config/configuration.h"
#include "crypto/constant_time.h"
#include "crypto/generator/RandomNumberGenerator.h"
#include "crypto/hashers/Sha256.h"
#include "logging/SimpleLogManager.h"
#include "protocol/ByteArraySender.h"
#include "protocol/EncTrans.h"
#include "protocol/LongTermProtocolConstants.h"
#include "protocol/Message.h"
#include "protocol/MessageBuilder.h"
#include "protocol/MessageType.h"
#include "protocol/PasswordHash.h"
#include "protocol/PcFingerprintProvider.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/ServerAnswers.h"
#include "protocol/SignatureBlinder.h"

#include <QByteArray>

#include <memory>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

// Created during static initialisation and shared by every function in this file.
ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/LongTermProtocolCodeStage.cpp");

using longterm::kClientRandomSize;
using longterm::kIvSize;
// The type put into every sole-control block, by both PerformRsa and ActivateUser.
constexpr unsigned kSoleControlType = 302;

// Values of tag 0xA0 in the server's IVR status reply.
enum IvrStatus : std::uint32_t {
    IVR_CALL_STARTED = 1,
    IVR_VENDOR_UNREACHABLE = 2,
    IVR_NO_STATUS = 0xFFFFFFFFu, // -1 as a signed 32-bit number
};

void enter(const char* operation)
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QLatin1String(operation)));
}

// Two keys match only when their moduli and their exponents have equal byte encodings.
bool sameKey(const RsaPublicKey& a, const RsaPublicKey& b)
{
    return a.modulus.ToBytes() == b.modulus.ToBytes() && a.exponent.ToBytes() == b.exponent.ToBytes();
}

} // namespace

// Does nothing without a configuration (second constructor) or without a certificate hash
// (GetCertificates, or PrepareForRsa not called). The store is reloaded on every call. The first
// certificate with a matching hash decides, and when none matches, the announced key is accepted
// without comparison.
void LongTermProtocol::CheckAnnouncedKey() const
{
    if (_configuration == nullptr || _certHash.empty())
        return;
    // The handler comes from Instance, which takes a non-const pointer; the unique_ptr destroys it
    // when the check ends.
    const std::unique_ptr<CertificateHandler> store(
        CertificateHandler::Instance(const_cast<Configuration*>(_configuration)));
    store->loadClientCertificates();
    const RsaPublicKey announced = RsaPublicKey::FromPublicKeyInfo(userPublicKey);
    for (const MultiCertificate& certificate : store->certificates()) {
        if (certificate.getCertHash() != _certHash)
            continue;
        if (!sameKey(certificate.asOcesCertificate().publicKey, announced)) {
            logger->Error(__LINE__, "The server announced a key other than the certificate's");
            throw ProtocolException("The server announced a key other than the certificate's");
        }
        return;
    }
}

// Every call draws a new random, a new stage-5 key, a new blinding factor and a new IV. A retry
// after WrongOtpException therefore uses the challenge that ParseM4 has just refreshed, and the
// counter simply continues.
ByteArray LongTermProtocol::PerformRsa(const QString& password, const QString& otp, const ByteArray_constSlice& data)
{
    enter("PerformRsa");
    CheckAnnouncedKey();
    const SecureByteArray clientRandom2 = _randomNumberGenerator->GenerateBytes(kClientRandomSize);
    const ByteArray encrypted2 = EncryptWithServerPublicKey(_serverInnerPublicKey, clientRandom2);

    SecureByteArray pcAuthenticator;
    // Types 1 and 2 send a PC authenticator, types 2 and 3 an enrolment, and any other type
    // neither.
    if (hwFpChallengeType == 1 || hwFpChallengeType == 2) {
        logger->Info(__LINE__, QStringLiteral("hwFpChallengeType=%1").arg(hwFpChallengeType));
        pcAuthenticator = _pcFingerprintProvider->CalculatePcFpAuthenticator(pcFpSlotMask, pcFpSalt);
    }
    ByteArray enrolment;
    if (hwFpChallengeType == 2 || hwFpChallengeType == 3) {
        logger->Info(__LINE__, QStringLiteral("hwFpChallengeType=%1").arg(hwFpChallengeType));
        enrolment = _pcFingerprintProvider->Enroll(pcFpEnrolmentIv);
    }
    // Needs both values above: the authenticator enters the SRP data, and the enrolment goes into
    // M5 under tag 0xAC.
    CalculateSecret1(otp, clientRandom2, pcAuthenticator);

    const RsaPublicKey key = RsaPublicKey::FromPublicKeyInfo(userPublicKey);
    // The server only sees data blinded under the user's key announced in M4; 0xA3 of M6 is
    // unblinded with the same blinder below.
    const SignatureBlinder blinder = SignatureBlinder::Blind(_randomNumberGenerator, key, data);
    const ByteArray mac = Sha256::Hmac(stage5Key, blinder.blinded);
    const PasswordHash soleHash = PasswordHash::FromPidAndPasswordSoleControl(pid, password);
    const ByteArray iv = _randomNumberGenerator->GenerateBytes(kIvSize);
    // The sole-control block carries the hash of pid and password, encrypted and MACed with the
    // stage-5 key under a fresh IV.
    const ByteArray sole = EncTrans::EncryptForSoleControl(kSoleControlType, soleHash.hash, iv, stage5Key);

    const ByteArray m5 = BuildM5(encrypted2, blinder.blinded, mac, sole, enrolment, ByteArray());
    // M5 and its reply use the stage-3 key; the stage-5 key only protects the MAC and the
    // sole-control block inside.
    const Message message = OpenEncryptedReply(_sender->SendAndReceive("auth2stage5", m5), OPERATION_PERFORM_RSA);

    // Checked before TestForExpectedResponse, which expects M6. The new challenge is stored first
    // so that the caller can retry.
    if (message.type() == M4) {
        ParseM4(message);
        logger->Error(__LINE__, "Wrong OTP with new challenge");
        throw WrongOtpException(tr("Fejl i nøgle."), "Wrong otp");
    }
    ServerAnswers::TestForExpectedResponse(message, M6, OPERATION_PERFORM_RSA);
    // Tag 0xA8 being present sets runningLowOnOtp, and its boolean value sets newCardOrdered.
    runningLowOnOtp = message.hasValue(0xA8);
    newCardOrdered = runningLowOnOtp && message.getBoolean(0xA8);

    ByteArray result = blinder.Unblind(message.getSingleValue(0xA3));
    logger->Info(__LINE__, QStringLiteral("signature.size=%1").arg(result.size()));
    return result;
}

// Because the stage-3 key is part of the data, the stage-5 key depends on the password stage as
// well as on the code.
void LongTermProtocol::CalculateSecret1(const QString& otp, const ByteArray_constSlice& clientRandom,
                                        const ByteArray_constSlice& pcAuthenticator)
{
    enter("CalculateSecret1");
    // data = s2 || client random || stage-3 key || UTF-8(challenge) || UTF-8(code) || PC authenticator
    SecureByteArray data(_s2);
    data.append(clientRandom.begin(), clientRandom.end());
    data.append(stage3Key.begin(), stage3Key.end());
    appendQStringAsUtf8(data, otpChallenge);
    // The UTF-8 copy of the code is appended through a slice that views it, and only then wiped,
    // so the order of these lines matters.
    QByteArray code = otp.toUtf8();
    const ByteArray_constSlice codeBytes = convert(code);
    data.append(codeBytes.begin(), codeBytes.end());
    ct::wipe(code);
    // An empty authenticator adds nothing, as when hwFpChallengeType is 0 or 3, or in
    // ActivateUser.
    data.append(pcAuthenticator.begin(), pcAuthenticator.end());

    // _B2 receives the client's SRP public value, which BuildM5 sends under tag 0xA1.
    stage5Key = SrpStageKey(_A2, data, _B2);
    logger->Info(__LINE__, QStringLiteral("size=%1").arg(stage5Key.size()));
}

ByteArray LongTermProtocol::BuildM5(const ByteArray_constSlice& encryptedRandom, const ByteArray_constSlice& blinded,
                                    const ByteArray_constSlice& mac, const ByteArray_constSlice& sole,
                                    const ByteArray_constSlice& rawHwFingerprint, const ByteArray_constSlice& authNewPh)
{
    enter("BuildM5");
    MessageBuilder m5(M5);
    m5.AddOctetString(0xA1, _B2);
    m5.AddOctetString(0xA7, encryptedRandom);
    m5.AddOctetString(0xA8, blinded);
    m5.AddOctetString(0xA9, mac);
    m5.AddOctetString(0xAA, sole);
    // PerformRsa may pass an enrolment but never an authNewPh; ActivateUser passes both, so tags
    // 0xAC and 0xAF appear only when given.
    if (!rawHwFingerprint.empty()) {
        logger->Info(__LINE__, "rawHwFingerprint.empty == false");
        m5.AddOctetString(0xAC, rawHwFingerprint);
    }
    if (!authNewPh.empty()) {
        logger->Info(__LINE__, "authNewPh.empty == false");
        m5.AddOctetString(0xAF, authNewPh);
    }
    logger->Info(__LINE__, "Random IV generated");
    const ByteArray iv = _randomNumberGenerator->GenerateBytes(kIvSize);
    // Takes the next sequence number, which is one below the number OpenEncryptedReply then
    // expects for the reply.
    return m5.BuildEncrypted(nextSequenceNumber(), iv, stage3Key);
}

// Needs the stage-3 key from the password stage. The empty request takes sequence number n, and
// the reply is expected as n + 1.
void LongTermProtocol::TriggerIvr()
{
    enter("TriggerIvr");
    const MessageBuilder requestMessage(MESSAGE_TYPE_TRIGGER_IVR);
    const std::uint32_t n = nextSequenceNumber();
    const ByteArray iv = _randomNumberGenerator->GenerateBytes(kIvSize);
    const ByteArray request = requestMessage.BuildEncrypted(n, iv, stage3Key);

    logger->Info(__LINE__, QStringLiteral("Invoking send and receive (TriggerIvr) triggerIvrRequestData.length=%1")
                               .arg(request.size()));
    const ByteArray reply = _sender->SendAndReceive("TriggerIvr", request);
    logger->Info(__LINE__, QStringLiteral("Received triggerIvrResponseData.size=%1").arg(reply.size()));

    const Message message = OpenEncryptedReply(reply, OPERATION_TRIGGER_IVR);
    ServerAnswers::TestForExpectedResponse(message, MESSAGE_TYPE_IVR_STATUS, OPERATION_TRIGGER_IVR);

    const std::uint32_t status = message.getShortInt(0xA0);
    // A status read as -1 becomes 0xFFFFFFFF in the unsigned value and so reaches IVR_NO_STATUS.
    switch (status) {
    case IVR_CALL_STARTED:
        return;
    case IVR_VENDOR_UNREACHABLE:
        logger->Error(__LINE__, "Could not connect to IVR vendor");
        throw LocalizedException(tr("Kunne ikke forbinde til IVR udbyder"), "Could not connect to IVR vendor");
    case IVR_NO_STATUS:
        logger->Error(__LINE__, "Server did not return IVR status");
        throw ProtocolException(tr("Fejl i forbindelsen til IVR-udbyderen.").toUtf8().toStdString());
    default:
        logger->Error(__LINE__, QStringLiteral("Unknown IVR status code: %1").arg(status));
        throw ProtocolException(tr("Der er sket en uventet fejl ( %1 ) i forbindelse til IVR-udbyderen.")
                                    .arg(status)
                                    .toUtf8()
                                    .toStdString());
    }
}

void LongTermProtocol::ActivateUser(const QString& alias, const QString& password, const QString& otp)
{
    enter("ActivateUser");
    const SecureByteArray clientRandom2 = _randomNumberGenerator->GenerateBytes(kClientRandomSize);
    const ByteArray encrypted2 = EncryptWithServerPublicKey(_serverInnerPublicKey, clientRandom2);
    // Refuses before any sequence number is taken, so a refusal leaves the counter unchanged; only
    // the random drawn above is discarded.
    if (hwFpChallengeType != 3) {
        logger->Error(__LINE__, "Cannot activate user if pcFingerprint is known");
        throw ProtocolException("Cannot activate user if pcFingerprint is known");
    }
    const ByteArray enrolment = _pcFingerprintProvider->Enroll(pcFpEnrolmentIv);
    CalculateSecret1(otp, clientRandom2, ByteArray());

    const PasswordHash changeHash =
        PasswordHash::ForPasswordChange(cprNumber, kelvoNumber, pid, alias, alias, password, password);
    const ByteArray iv = _randomNumberGenerator->GenerateBytes(kIvSize);
    const ByteArray sole = EncTrans::EncryptForSoleControl(kSoleControlType, changeHash.hash, iv, stage5Key);
    // sizeof counts the terminating NUL, so subtracting 1 keeps exactly the 20 characters of the
    // label.
    static const char kReencrypt[] = "ReencryptLongTermKey";
    ByteArray reencrypt(reinterpret_cast<const unsigned char*>(kReencrypt),
                        reinterpret_cast<const unsigned char*>(kReencrypt) + sizeof kReencrypt - 1);
    reencrypt.append(sole.begin(), sole.end());
    // An HMAC under the stage-5 key over the label followed by the sole-control block.
    const ByteArray authNewPh = Sha256::Hmac(stage5Key, reencrypt);
    // A single zero byte fills the blinded-data slot of M5, with its own MAC, because no signature
    // is requested here.
    const ByteArray placeholder(1, 0);
    const ByteArray mac = Sha256::Hmac(stage5Key, placeholder);

    const ByteArray m5 = BuildM5(encrypted2, placeholder, mac, sole, enrolment, authNewPh);
    const ByteArray reply = _sender->SendAndReceive("auth2stage5", m5);
    logger->Info(__LINE__, QStringLiteral("Received enc6Data.size=%1").arg(reply.size()));
    const Message message = OpenEncryptedReply(reply, OPERATION_ACTIVATE_USER);
    // Only the type is checked; nothing in the M6 reply is read.
    ServerAnswers::TestForExpectedResponse(message, M6, OPERATION_ACTIVATE_USER);
}
