#pragma once

#include "cpp_modules/ByteArray.h"
#include "protocol/LongTermProtocol.h"
#include "runner/KeyInfo.h"

#include <QCoreApplication>
#include <QString>

#include <exception>
#include <vector>

class CertificateHandler;
class LocalizedException;
class LongTermProtocolFactory;
class MessageBoxProviderFactory;
class OtpProviderFactory;
class SecurityAdviceHandlerFactory;
class SoftwareTooOldException;
class UserIdAndPasswordAndNewestOnlyProviderFactory;
class UserIdAndPasswordProvider;
class UserIdAndPasswordProviderFactory;
class VersionProvider;

// Drives one conversation with the signature server for one user action, with every dialog, server verdict
// and message box on the way. An operation ends in its result, in CancelException (the user cancelled, or was
// told in a box why the flow cannot go on), or in an unexpected failure.
//
// The runner owns none of the services it is given. In fake-GUI mode the services give it no dialog,
// message-box or security-advice factories; an operation then fails with std::runtime_error ("no user
// interface") before any request, and never asks anyone else for credentials.
// Main thread only: dialogs and requests run nested event loops.
class ProtocolRunner {
    Q_DECLARE_TR_FUNCTIONS(ProtocolRunner)

public:
    ProtocolRunner(LongTermProtocolFactory* longTermProtocolFactory,
                   UserIdAndPasswordProviderFactory* userIdAndPasswordProviderFactory,
                   UserIdAndPasswordAndNewestOnlyProviderFactory* userIdAndPasswordAndNewestOnlyProviderFactory,
                   OtpProviderFactory* otpProviderFactory, MessageBoxProviderFactory* messageBoxProviderFactory,
                   CertificateHandler* certHandler, VersionProvider* versionProvider,
                   SecurityAdviceHandlerFactory* securityAdviceHandlerFactory);

    // The raw RSA result on data (a complete RSA input block, or a cipher text) with the key of keyInfo.
    ByteArray performRsa(const KeyInfo& keyInfo, const ByteArray_constSlice& data);
    // Signs the user in, fetches the certificate chains and installs the newest one or all of them. Returns
    // normally after the outcome box, also after a failed installation; CancelException when the user
    // cancelled or the handshake ended after its box.
    void downloadCertificates();

    // The message boxes, one per operation (titles and texts in ProtocolRunnerMessages.cpp).
    void displayErrorSavingCertificateStandardDialog(const std::exception& e);
    void displayErrorSavingCertificateLocalizedDialog(const LocalizedException& e);
    void displayGeneralErrorUnexpectedDialog(const std::exception& e);
    void displayGeneralErrorDialog(const LocalizedException& e);
    void displayUpdateRequiredDialog(const SoftwareTooOldException& e);
    void displayNewVersionAvailableDialog(const QString& url);
    void displayNoCertificatesFoundDialog();
    void displayAllCertificatesInstalledDialog();
    void displayNewestCertificateInstalledDialog();
    void displayPinErrorDialog();
    void displayKelvoNotActivatedDialog();
    void displayKelvoLockedDialog();
    void displayReactivationNotPossibleDialog();
    void displayKelvoUnlockedAutomaticallyDialog();
    void displayNoMoreKeysLeftDialog(const QString& text);
    void displayNoActiveOtpCardDialog();
    void displayAlmostRunOutOfKeysKnownAddressDialog();
    void displayAlmostRunOutOfKeysUnknownAddressDialog();

    // The text of the box for a user whose card has no keys left while several new cards wait.
    static QString noMoreKeysLeftText();

private:
    // std::runtime_error unless the factories that the operation needs are there (absent in fake-GUI mode).
    void requireUserInterface(const char* operation, bool present) const;
    void handshake(LongTermProtocol* protocol, RequestType type);
    void showSecurityAdvice(const KeyInfo& keyInfo);
    void signInForRsa(UserIdAndPasswordProvider& dialog, LongTermProtocol& protocol, const KeyInfo& keyInfo,
                      QString& password);
    // A password of six digits is a PIN code: the user is told, and the operation ends as a cancel.
    void refusePin(const QString& password);
    void testServerVerdicts(const LongTermProtocol& protocol);
    ByteArray runCodeStage(LongTermProtocol& protocol, const QString& password, const ByteArray_constSlice& data);
    void reportLowOnCodes(const LongTermProtocol& protocol);
    void installChain(const std::vector<ByteArray>& chain, const QString& userId, bool firstChain);

    void showError(const QString& title, const QString& text, const QString& informativeText = QString(),
                   const QString& detailedText = QString());
    void showInfo(const QString& title, const QString& text, const QString& informativeText = QString(),
                  const QString& detailedText = QString());

    LongTermProtocolFactory* longTermProtocolFactory;
    UserIdAndPasswordProviderFactory* userIdAndPasswordProviderFactory;
    UserIdAndPasswordAndNewestOnlyProviderFactory* userIdAndPasswordAndNewestOnlyProviderFactory;
    OtpProviderFactory* otpProviderFactory;
    MessageBoxProviderFactory* messageBoxProviderFactory;
    CertificateHandler* certHandler;
    VersionProvider* versionProvider;
    SecurityAdviceHandlerFactory* securityAdviceHandlerFactory;
};
