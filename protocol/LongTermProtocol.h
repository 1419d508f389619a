#pragma once

#include "cpp_modules/ByteArray.h"
#include "cpp_modules/SecureByteArray.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>

class ByteArraySender;
class Configuration;
class Message;
class PasswordHash;
class PcFingerprintProvider;
class RandomNumberGenerator;
class SoftwareFingerprintProvider;
class UserCertificates;

// The request type sent in the handshake.
enum RequestType {
    REQUEST_TYPE_GET_CERTIFICATES = 6,
    REQUEST_TYPE_PERFORM_RSA = 10,
};

// One session with the signature server, for one user action: Handshake, then GetCertificates, or
// PrepareForRsa followed by PerformRsa (repeated after a wrong code, with TriggerIvr calls in between).
// Every operation completes or throws; a throwing operation may be repeated, and the sequence counter keeps
// counting. Callers read the result members directly after each call.
//
// Sequence numbers: every envelope the client builds takes the counter's value and advances it; before each
// encrypted reply is looked at, its expected number is the counter's value and the counter advances, so a
// refused reply advances it too.
class LongTermProtocol {
    Q_DECLARE_TR_FUNCTIONS(LongTermProtocol)

public:
    // The configuration is kept (not owned) to find the certificate a request names in the store.
    LongTermProtocol(ByteArraySender* sender, RandomNumberGenerator* randomNumberGenerator,
                     PcFingerprintProvider* pcFingerprintProvider,
                     SoftwareFingerprintProvider* softwareFingerprintProvider, const Configuration& configuration);
    LongTermProtocol(ByteArraySender* sender, RandomNumberGenerator* randomNumberGenerator,
                     PcFingerprintProvider* pcFingerprintProvider, const ByteArray_constSlice& serverOuterPublicKey,
                     const ByteArray_constSlice& serverInnerPublicKey, const ByteArray_constSlice& srpModulus,
                     const ByteArray_constSlice& hParams, const ByteArray_constSlice& sigParams,
                     const ByteArray_constSlice& paramCert, const ByteArray_constSlice& softwareFingerprint);

    // Stages A and B.
    void Handshake(RequestType requestType, const QString& version);
    // Stages C and D of an RSA operation with the certificate whose SHA-256 is certHash; leaves the M4 members.
    void PrepareForRsa(const QString& userId, const QString& password, const ByteArray_constSlice& certHash);
    // Stages C and D of a certificate download.
    UserCertificates GetCertificates(const QString& userId, const QString& password);
    // Stages E and F: the RSA result on data, unblinded. WrongOtpException for a wrong code.
    ByteArray PerformRsa(const QString& password, const QString& otp, const ByteArray_constSlice& data);
    // Asks the server to phone the user with the one-time code.
    void TriggerIvr();
    // Stage E re-keying the server-held key under a new password.
    void ActivateUser(const QString& alias, const QString& password, const QString& otp);

    // 1 to 4 big-endian bytes as a two's-complement number; std::out_of_range for more.
    static int convertFromComplementTwo(const ByteArray_constSlice& bytes);

    // Raw RSA encryption of data (at most the modulus length less 3 bytes) under a DER SubjectPublicKeyInfo:
    // the block 00 02 PS 00 data as long as the modulus, PS random non-zero bytes.
    ByteArray EncryptWithServerPublicKey(const ByteArray_constSlice& key, const ByteArray_constSlice& data);

private:
    void CalculateSecret(const PasswordHash& hash, const ByteArray_constSlice& clientRandom,
                         const ByteArray_constSlice& softwareFingerprint);
    ByteArray BuildM3(const PasswordHash& hash, const ByteArray_constSlice& encryptedRandom,
                      const ByteArray_constSlice& certHash);
    Message PasswordStage(const QString& userId, const QString& password, const ByteArray_constSlice& certHash,
                          int operation);
    void ParseM4(const Message& message);
    void CalculateSecret1(const QString& otp, const ByteArray_constSlice& clientRandom,
                          const ByteArray_constSlice& pcAuthenticator);
    ByteArray BuildM5(const ByteArray_constSlice& encryptedRandom, const ByteArray_constSlice& blinded,
                      const ByteArray_constSlice& mac, const ByteArray_constSlice& sole,
                      const ByteArray_constSlice& rawHwFingerprint, const ByteArray_constSlice& authNewPh);
    std::uint32_t nextSequenceNumber() { return sequenceCounter++; }
    // The session key of a stage: SHA-256 of the SRP secret over the server's public value a and data; the
    // client's public value goes to b.
    SecureByteArray SrpStageKey(const ByteArray_constSlice& a, const ByteArray_constSlice& data, ByteArray& b) const;
    // Takes the next sequence number for an encrypted reply, then checks its type and opens it with the
    // stage-3 key; a refused reply has spent the number too.
    Message OpenEncryptedReply(const ByteArray_constSlice& reply, int operation);
    void CheckAnnouncedKey() const;

    ByteArraySender* _sender;
    RandomNumberGenerator* _randomNumberGenerator;
    PcFingerprintProvider* _pcFingerprintProvider;
    ByteArray _serverOuterPublicKey;
    ByteArray _serverInnerPublicKey;
    ByteArray _srpModulus;
    ByteArray _hParams;
    ByteArray _sigParams;
    ByteArray _paramCert;
    ByteArray _softwareFingerprint;
    ByteArray _A;
    ByteArray _s;

public:
    QString _sp;
    QString newVersionUrl;

private:
    ByteArray _B;

public:
    // The session keys wipe their storage when replaced and when the session object ends.
    SecureByteArray stage3Key;

private:
    ByteArray _A2;
    ByteArray _s2;
    ByteArray _B2;

public:
    SecureByteArray stage5Key;
    QString otpChallenge;
    QString otpCardId;
    int otpKeysLeft = 0;
    QString cprNumber;
    QString kelvoNumber;
    QString pid;
    ByteArray userPublicKey;
    int hwFpChallengeType = 0;
    std::uint32_t pcFpSlotMask = 0;
    ByteArray pcFpSalt;
    int otpCardType = 0;
    ByteArray pcFpEnrolmentIv;
    bool activationRequired = false;
    int activationFlow = 0;
    bool noActiveOtpCard = false;
    int tagAcCount = 0;
    bool runningLowOnOtp = false;
    bool newCardOrdered = false;
    std::uint32_t sequenceCounter = 0;
    bool moreThanOneOtpCardPending = false;

private:
    // The certificate named by PrepareForRsa, and where to look it up: the key the server announces must be
    // that certificate's key when the store holds it.
    ByteArray _certHash;
    const Configuration* _configuration = nullptr;
};
