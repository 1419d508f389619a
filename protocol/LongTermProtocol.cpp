/*
 * Runs the password stage of a session with the signature server. Handshake sends M1 with the
 * configured parameters, keeps the server's SRP values from M2 and resets the sequence counter, so
 * it must come first. PasswordStage RSA-encrypts a fresh client random under the outer server key,
 * derives the stage-3 key by SRP over s, that random, the credential hash and the software
 * fingerprint, and sends M3, whose HMAC of the user id and inner envelope both use that key. The
 * encrypted reply is opened with the same key. PrepareForRsa then leaves the M4 fields in public
 * members for the code stage, and GetCertificates parses M6 instead.
 */
#include "protocol/LongTermProtocol.h"

#include "certificates/RsaPublicKey.h"
#include "config/configuration.h"
#include "crypto/bigint/bigintegermodn.h"
#include "crypto/generator/RandomNumberGenerator.h"
#include "crypto/hashers/Sha256.h"
#include "logging/SimpleLogManager.h"
#include "protocol/ByteArraySender.h"
#include "protocol/LongTermProtocolConstants.h"
#include "protocol/Message.h"
#include "protocol/MessageBuilder.h"
#include "protocol/MessageType.h"
#include "protocol/PasswordHash.h"
#include "protocol/PcFingerprintProvider.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/ServerAnswers.h"
#include "protocol/SoftwareFingerprintProvider.h"
#include "protocol/Srp.h"
#include "protocol/UserCertificates.h"

#include <stdexcept>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

// Created during static initialisation; every function in this file logs through this one logger.
ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/LongTermProtocol.cpp");

using longterm::kClientRandomSize;
using longterm::kIvSize;
using longterm::kSrpGenerator;
// Fixed values that every M1 carries under tags 0xA5 and 0xA9.
constexpr unsigned kFixedA5 = 10;
constexpr unsigned kFixedA9 = 2;

// Writes "<operation> enter" at trace level.
void enter(const char* operation)
{
    logger->Trace(__LINE__, QStringLiteral("%1 enter").arg(QLatin1String(operation)));
}

// Encodes text as UTF-8 into a fresh array; used for the version, the user id and the library
// identifier.
ByteArray utf8(const QString& text)
{
    ByteArray bytes;
    appendQStringAsUtf8(bytes, text);
    return bytes;
}

} // namespace

// Copies every server parameter out of the configuration, and reads the software fingerprint once
// here rather than per request. The sender, generator and PC fingerprint provider are kept as raw
// pointers and used on later calls, so they must outlive this object.
LongTermProtocol::LongTermProtocol(ByteArraySender* sender, RandomNumberGenerator* randomNumberGenerator,
                                   PcFingerprintProvider* pcFingerprintProvider,
                                   SoftwareFingerprintProvider* softwareFingerprintProvider,
                                   const Configuration& configuration)
    : _sender(sender)
    , _randomNumberGenerator(randomNumberGenerator)
    , _pcFingerprintProvider(pcFingerprintProvider)
    , _serverOuterPublicKey(configuration.serverOuterPublicKey())
    , _serverInnerPublicKey(configuration.serverInnerPublicKey())
    , _srpModulus(configuration.srpModulus())
    , _hParams(configuration.hParams())
    , _sigParams(configuration.sigParams())
    , _paramCert(configuration.paramCert())
    , _softwareFingerprint(softwareFingerprintProvider->softwareFingerprint())
    , _configuration(&configuration)
{
}

// Leaves _configuration null, so CheckAnnouncedKey does nothing in a session built this way.
LongTermProtocol::LongTermProtocol(ByteArraySender* sender, RandomNumberGenerator* randomNumberGenerator,
                                   PcFingerprintProvider* pcFingerprintProvider,
                                   const ByteArray_constSlice& serverOuterPublicKey,
                                   const ByteArray_constSlice& serverInnerPublicKey,
                                   const ByteArray_constSlice& srpModulus, const ByteArray_constSlice& hParams,
                                   const ByteArray_constSlice& sigParams, const ByteArray_constSlice& paramCert,
                                   const ByteArray_constSlice& softwareFingerprint)
    : _sender(sender)
    , _randomNumberGenerator(randomNumberGenerator)
    , _pcFingerprintProvider(pcFingerprintProvider)
    , _serverOuterPublicKey(serverOuterPublicKey)
    , _serverInnerPublicKey(serverInnerPublicKey)
    , _srpModulus(srpModulus)
    , _hParams(hParams)
    , _sigParams(sigParams)
    , _paramCert(paramCert)
    , _softwareFingerprint(softwareFingerprint)
{
}

// The reply is checked to be M2 before anything is stored, so a refused handshake leaves the
// previous values and the counter as they were.
void LongTermProtocol::Handshake(RequestType requestType, const QString& version)
{
    enter("Handshake");
    MessageBuilder m1(M1);
    m1.AddOctetString(0xA2, _hParams);
    m1.AddOctetString(0xA3, _sigParams);
    m1.AddInteger(0xA5, kFixedA5);
    m1.AddOctetString(0xA6, utf8(version));
    m1.AddInteger(0xA7, static_cast<unsigned>(requestType));
    m1.AddOctetString(0xA8, _paramCert);
    m1.AddInteger(0xA9, kFixedA9);

    logger->Info(__LINE__, "Invoking _sender->SendAndReceive with auth2 and m1data");
    // The handshake goes out in plain form on the "auth2" path; no sequence number is taken.
    const ByteArray reply = _sender->SendAndReceive("auth2", m1.Build());
    const Message m2 = Message::Parse(reply);
    ServerAnswers::TestForExpectedResponse(m2, M2, OPERATION_HANDSHAKE);

    logger->Info(__LINE__, "M2 data received");
    // _A is the server's SRP value that CalculateSecret later hands to SrpStageKey, and _s starts
    // the SRP data.
    _A = m2.getSingleValue(0xA0);
    _s = m2.getSingleValue(0xA1);
    _sp = m2.getQStringFromUtf8(0xA4);
    // The new-version URL is optional, and an earlier value stays when the tag is absent.
    if (m2.hasValue(0xA7))
        newVersionUrl = m2.getQStringFromUtf8(0xA7);
    // Numbering restarts with each handshake: BuildM3's inner envelope takes 0, the M3 reply is
    // expected as 1, and a later M5 takes 2 with its reply expected as 3.
    sequenceCounter = 0;
    logger->Info(__LINE__, QStringLiteral("_A.size=%1,_s.size=%2,_sp.length=%3")
                               .arg(_A.size())
                               .arg(_s.size())
                               .arg(_sp.length()));
}

void LongTermProtocol::PrepareForRsa(const QString& userId, const QString& password,
                                     const ByteArray_constSlice& certHash)
{
    enter("PrepareForRsa");
    // Kept before the exchange so that PerformRsa can compare the key M4 announces with this
    // certificate's key.
    _certHash = ByteArray(certHash);
    const Message m4 = PasswordStage(userId, password, certHash, OPERATION_PREPARE_FOR_RSA);
    ServerAnswers::TestForExpectedResponse(m4, M4, OPERATION_PREPARE_FOR_RSA);
    ParseM4(m4);
}

UserCertificates LongTermProtocol::GetCertificates(const QString& userId, const QString& password)
{
    enter("GetCertificates");
    // An empty certificate hash keeps tag 0xB0 out of M3, which is the difference from
    // PrepareForRsa's request.
    const Message m6 = PasswordStage(userId, password, ByteArray_constSlice(), OPERATION_GET_CERTIFICATES);
    ServerAnswers::TestForExpectedResponse(m6, M6, OPERATION_GET_CERTIFICATES);
    UserCertificates certificates = UserCertificates::Parse(m6.getSingleValue(0xA5));
    logger->Info(__LINE__, QStringLiteral("certificates.chains().size = %1").arg(certificates.chains().size()));
    return certificates;
}

// The order matters: CalculateSecret must set stage3Key before BuildM3 uses it for the MAC and the
// inner envelope. The same client random is both sent RSA-encrypted and mixed into the SRP data.
Message LongTermProtocol::PasswordStage(const QString& userId, const QString& password,
                                        const ByteArray_constSlice& certHash, int operation)
{
    const PasswordHash hash = PasswordHash::FromUserInput(userId, password);
    const SecureByteArray clientRandom = _randomNumberGenerator->GenerateBytes(kClientRandomSize);
    const ByteArray encrypted = EncryptWithServerPublicKey(_serverOuterPublicKey, clientRandom);
    CalculateSecret(hash, clientRandom, _softwareFingerprint);
    const ByteArray m3 = BuildM3(hash, encrypted, certHash);
    return OpenEncryptedReply(_sender->SendAndReceive("auth2stage3", m3), operation);
}

Message LongTermProtocol::OpenEncryptedReply(const ByteArray_constSlice& reply, int operation)
{
    // The number is taken before the type check, and it is one past the number BuildM3 used for
    // the request.
    const std::uint32_t n = nextSequenceNumber();
    ServerAnswers::TestForExpectedResponse(reply, MESSAGE_TYPE_ENCRYPTED, static_cast<Operation>(operation));
    return Message::ParseEncrypted(reply, n, stage3Key);
}

// The generator is the single byte kSrpGenerator. Step2 fills b with the client's public value and
// fills secret, and the returned key is its SHA-256, so it is always 32 bytes.
SecureByteArray LongTermProtocol::SrpStageKey(const ByteArray_constSlice& a, const ByteArray_constSlice& data,
                                              ByteArray& b) const
{
    Sha256Factory hasherFactory;
    const ByteArray generator(1, kSrpGenerator);
    const Srp srp = Srp::TorviVersion(_srpModulus, generator, _randomNumberGenerator, &hasherFactory);
    SecureByteArray secret;
    srp.Step2(a, data, b, secret);
    return Sha256::Hash(secret);
}

void LongTermProtocol::CalculateSecret(const PasswordHash& hash, const ByteArray_constSlice& clientRandom,
                                       const ByteArray_constSlice& softwareFingerprint)
{
    enter("CalculateSecret");
    // data = s || client random || credential hash (kind byte and digest) || software fingerprint
    SecureByteArray data(_s);
    data.append(clientRandom.begin(), clientRandom.end());
    data.append(hash.hash.begin(), hash.hash.end());
    data.append(softwareFingerprint.begin(), softwareFingerprint.end());

    // _B receives the client's SRP public value, which BuildM3 sends under tag 0xA1.
    stage3Key = SrpStageKey(_A, data, _B);
    logger->Info(__LINE__, QStringLiteral("size=%1").arg(stage3Key.size()));
}

ByteArray LongTermProtocol::EncryptWithServerPublicKey(const ByteArray_constSlice& key,
                                                       const ByteArray_constSlice& data)
{
    enter("EncryptWithServerPublicKey");
    const RsaPublicKey rsaKey = RsaPublicKey::FromPublicKeyInfo(key);
    // The block is as long as the modulus (256 bytes for the 2048-bit server keys), so that it is always a
    // number below the modulus: EB = 00 || 02 || PS || 00 || data, PS non-zero (RFC 8017, 7.2.1).
    const std::size_t blockLength = rsaKey.modulus.ToBytes().size();
    // Guards the subtraction: a modulus shorter than 3 bytes gives a maximum of 0 instead of
    // wrapping around.
    const std::size_t maximum = blockLength < 3 ? 0 : blockLength - 3;
    if (data.size() > maximum) {
        const std::string text = "Error occurred during encryption of data with server public key: data size too big; "
                                 "max = "
            + std::to_string(maximum) + " bytes, actual = " + std::to_string(data.size()) + " bytes";
        logger->Error(__LINE__, QString::fromStdString(text));
        throw ProtocolException(text);
    }
    // The zero fill leaves byte 0 and the separator before the data at zero. For a 256-byte
    // modulus and 40 bytes of data, bytes 2 to 214 are padding, byte 215 stays zero and the data
    // fills bytes 216 to 255.
    ByteArray block(blockLength, 0);
    block[1] = 0x02;
    ByteArray_Slice padding(block.data() + 2, blockLength - 3 - data.size());
    _randomNumberGenerator->GenerateNonZeroBytes(padding);
    std::copy(data.begin(), data.end(), block.end() - data.size());

    // Textbook RSA: the block is read as a number modulo n and raised to the public exponent.
    const BigIntegerModN m(block, rsaKey.modulus);
    const BigIntegerModN c = m ^ rsaKey.exponent;
    logger->Info(__LINE__, "Returning encrypted data ");
    return c.ToBytes();
}

ByteArray LongTermProtocol::BuildM3(const PasswordHash& hash, const ByteArray_constSlice& encryptedRandom,
                                    const ByteArray_constSlice& certHash)
{
    enter("BuildM3");
    const ByteArray userId = utf8(hash.userId);
    // Proves knowledge of the stage-3 key by an HMAC over the UTF-8 user id.
    const ByteArray mac = Sha256::Hmac(stage3Key, userId);

    logger->Trace(__LINE__, "Just before _pcFingerprintProvider->GetIdentifiers();");
    const ByteArray identifiers = _pcFingerprintProvider->GetIdentifiers();
    logger->Trace(__LINE__, "Just after _pcFingerprintProvider->GetIdentifiers();");
    MessageBuilder inner(M3);
    inner.AddOctetString(0xA7, identifiers);
    const ByteArray iv = _randomNumberGenerator->GenerateBytes(kIvSize);
    // This envelope takes the first sequence number after the handshake, 0, before M3 is even
    // sent.
    const ByteArray envelope = inner.BuildEncrypted(nextSequenceNumber(), iv, stage3Key);

    MessageBuilder m3(M3);
    m3.AddOctetString(0xA0, userId);
    m3.AddOctetString(0xA1, _B);
    m3.AddOctetString(0xA2, mac);
    m3.AddOctetString(0xA4, encryptedRandom);
    m3.AddInteger(0xA6, static_cast<unsigned>(hash.type));
    m3.AddOctetString(0xAA, envelope);
    m3.AddOctetString(0xAC, utf8(_pcFingerprintProvider->GetLibraryIdentifier()));
    // Only PrepareForRsa passes a hash; GetCertificates passes an empty one, so tag 0xB0 is left
    // out.
    if (!certHash.empty()) {
        logger->Info(__LINE__, "certHash.empty == false");
        m3.AddOctetString(0xB0, certHash);
    }
    logger->Info(__LINE__, "Message Builder M3 complete.");
    return m3.Build();
}

// Most fields are overwritten only when their tag is present, so values from an earlier M4 survive
// a later one that omits them. hwFpChallengeType, pcFpSlotMask, activationRequired and
// noActiveOtpCard are set again on every call.
void LongTermProtocol::ParseM4(const Message& message)
{
    if (message.hasValue(0xB4))
        moreThanOneOtpCardPending = message.getBoolean(0xB4);
    if (message.hasValue(0xA0))
        _A2 = message.getSingleValue(0xA0);
    if (message.hasValue(0xA1))
        _s2 = message.getSingleValue(0xA1);
    if (message.hasValue(0xA3))
        otpChallenge = message.getQStringFromUtf8(0xA3);
    if (message.hasValue(0xA4))
        otpCardId = message.getQStringFromUtf8(0xA4);
    if (message.hasValue(0xA5))
        otpKeysLeft = static_cast<int>(message.getShortInt(0xA5));
    if (message.hasValue(0xA6))
        pid = message.getQStringFromUtf8(0xA6);
    if (message.hasValue(0xA7))
        userPublicKey = message.getSingleValue(0xA7);
    hwFpChallengeType = message.hasValue(0xA9) ? static_cast<int>(message.getShortInt(0xA9)) : 0;
    pcFpSlotMask = 0;
    // The mask is read with readLendianInt from offset 0; a value shorter than 4 bytes is refused
    // rather than read past its end.
    if (message.hasValue(0xAA)) {
        const ByteArray_constSlice mask = message.getSingleValue(0xAA);
        if (mask.size() < 4) {
            logger->Error(__LINE__, "PC fingerprint slot mask shorter than four bytes");
            throw ProtocolException("PC fingerprint slot mask shorter than four bytes");
        }
        pcFpSlotMask = readLendianInt(mask, 0);
    }
    if (message.hasValue(0xAB))
        pcFpSalt = message.getSingleValue(0xAB);
    if (message.hasValue(0xAC))
        tagAcCount = message.getSequenceCount(0xAC);
    if (message.hasValue(0xAD))
        cprNumber = message.getQStringFromUtf8(0xAD);
    // The short integer is stored as its decimal text.
    if (message.hasValue(0xAE))
        kelvoNumber = QString::number(message.getShortInt(0xAE));
    activationRequired = message.hasValue(0xB2);
    // activationFlow keeps its previous value when tag 0xB2 is absent.
    if (activationRequired)
        activationFlow = static_cast<int>(message.getShortInt(0xB2));
    // The boolean is read only when the tag is present; otherwise the field is false.
    noActiveOtpCard = message.hasValue(0xB3) && message.getBoolean(0xB3);
    otpCardType = static_cast<int>(message.getShortInt(0xBA));
    if (message.hasValue(0xBB))
        pcFpEnrolmentIv = message.getSingleValue(0xBB);
}

// Sign-extends by starting from all ones when the top bit of the first byte is set, then shifts
// each byte in. For FF 7F the value goes FFFFFFFF, FFFFFFFF, FFFFFF7F, which is -129; for 00 80 it
// is 128.
int LongTermProtocol::convertFromComplementTwo(const ByteArray_constSlice& bytes)
{
    if (bytes.size() > 4)
        throw std::out_of_range("Unhandled length of complementTwo");
    if (bytes.empty())
        return 0;
    std::uint32_t value = (bytes[0] & 0x80) ? 0xFFFFFFFFu : 0u;
    for (unsigned char byte : bytes)
        value = (value << 8) | byte;
    return static_cast<int>(static_cast<std::int32_t>(value));
}
