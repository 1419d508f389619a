// The runner's construction, the handshake that both flows begin with, and the RSA operation.
#include "runner/ProtocolRunner.h"

#include "logging/SimpleLogManager.h"
#include "protocol/CredentialsUtil.h"
#include "protocol/LongTermProtocolFactory.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/VersionProvider.h"
#include "runner/AskUntilAnswered.h"
#include "runner/MessageBoxProvider.h"
#include "runner/ProviderFactories.h"
#include "runner/SecurityAdviceHandler.h"
#include "runner/SecurityAdviceWindow.h"
#include "signin/OtpProvider.h"
#include "signin/UserIdAndPasswordProvider.h"

#include <memory>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

// One logger for the whole file, shared by every method and by the trace helper below.
ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("runner/ProtocolRunner.cpp");

// A trace line whose %1 names the operation.
void trace(int line, const char* format, const char* operation)
{
    logger->Trace(line, QString::fromLatin1(format).arg(QLatin1String(operation)));
}

// These names fill the %1 of the trace lines and the operation parameter of askUntilAnswered.
constexpr char kHandshake[] = "handshake";
constexpr char kPerformRsa[] = "performRsa";

// The code stage takes the password and the code as the UTF-8 bytes of the typed text read back as Latin-1,
// up to the first zero byte. The server derives its keys from the same bytes, so this passage stays.
QString utf8ReadAsLatin1(const QString& text)
{
    // Example: "é" becomes the UTF-8 bytes C3 A9, which are read back as the two characters "Ã©".
    // A U+0000 in the text cuts off everything from it onward, so "ab\0c" gives "ab".
    QByteArray bytes = text.toUtf8();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(bytes);
}

} // namespace

// Keeps each pointer as given. The dialog factories are null in fake-GUI mode, and performRsa
// turns that into a failure before any request goes out.
ProtocolRunner::ProtocolRunner(LongTermProtocolFactory* longTermProtocolFactory,
                               UserIdAndPasswordProviderFactory* userIdAndPasswordProviderFactory,
                               UserIdAndPasswordAndNewestOnlyProviderFactory* userIdAndPasswordAndNewestOnlyProviderFactory,
                               OtpProviderFactory* otpProviderFactory,
                               MessageBoxProviderFactory* messageBoxProviderFactory, CertificateHandler* certHandler,
                               VersionProvider* versionProvider,
                               SecurityAdviceHandlerFactory* securityAdviceHandlerFactory)
    : longTermProtocolFactory(longTermProtocolFactory),
      userIdAndPasswordProviderFactory(userIdAndPasswordProviderFactory),
      userIdAndPasswordAndNewestOnlyProviderFactory(userIdAndPasswordAndNewestOnlyProviderFactory),
      otpProviderFactory(otpProviderFactory),
      messageBoxProviderFactory(messageBoxProviderFactory),
      certHandler(certHandler),
      versionProvider(versionProvider),
      securityAdviceHandlerFactory(securityAdviceHandlerFactory)
{
}

void ProtocolRunner::requireUserInterface(const char* operation, bool present) const
{
    if (present)
        return;
    // Fake-GUI mode builds no dialogs. Credentials come from the user only, never from the settings or the
    // environment, so the operation cannot run; this is a failure, not a cancel.
    logger->Error(__LINE__, QStringLiteral("In %1: No user interface (fake-GUI mode).").arg(QLatin1String(operation)));
    // runKelvoPerformRsa catches this error, so its text becomes the program's failure answer
    // after "FFError: ".
    throw std::runtime_error(std::string("ProtocolRunner::") + operation +
                             ": no user interface: the dialogs are not built in fake-GUI mode");
}

// Every failure other than a cancel is shown to the user in its own dialog and then rethrown as
// CancelException, so callers only ever see a cancel leave this method.
void ProtocolRunner::handshake(LongTermProtocol* protocol, RequestType type)
{
    try {
        trace(__LINE__, "In %1: Performing handshake", kHandshake);
        protocol->Handshake(type, versionProvider->currentVersion());
        logger->Trace(__LINE__, QStringLiteral("In %1: Handshake with service provider '%2' completed successfully.")
                                    .arg(QLatin1String(kHandshake), protocol->_sp));
        // A newer version only informs the user; the handshake still counts as completed and the
        // operation goes on.
        if (!protocol->newVersionUrl.isEmpty()) {
            logger->Info(__LINE__, "There is a newer version available");
            displayNewVersionAvailableDialog(protocol->newVersionUrl);
        }
    } catch (const CancelException&) {
        trace(__LINE__, "In %1: Cancelled during handshake.", kHandshake);
        throw;
    } catch (const SoftwareTooOldException& e) {
        logger->Error(__LINE__, "Version was too old");
        displayUpdateRequiredDialog(e);
        throw CancelException();
    } catch (const LocalizedException& e) {
        logger->Trace(__LINE__, QStringLiteral("In %1: User notified of error: %2").arg(QLatin1String(kHandshake), e.localizedMessage));
        displayGeneralErrorDialog(e);
        throw CancelException();
    } catch (const std::exception& e) {
        logger->Trace(__LINE__, QStringLiteral("In %1: User notified of unexpected error: %2")
                                    .arg(QLatin1String(kHandshake), QString::fromUtf8(e.what())));
        displayGeneralErrorUnexpectedDialog(e);
        throw CancelException();
    }
}

ByteArray ProtocolRunner::performRsa(const KeyInfo& keyInfo, const ByteArray_constSlice& data)
{
    trace(__LINE__, "Entering %1.", kPerformRsa);
    // The check runs before the protocol is even created, so fake-GUI mode fails without
    // contacting the server.
    requireUserInterface(kPerformRsa, userIdAndPasswordProviderFactory && otpProviderFactory &&
                                          messageBoxProviderFactory && securityAdviceHandlerFactory);
    // The steps run in a fixed order: handshake, security advice, sign-in, server verdicts, code
    // stage, low-codes report. Each step can end the operation with CancelException, and then none
    // of the later steps run.
    LongTermProtocol protocol = longTermProtocolFactory->getProtocol();
    handshake(&protocol, REQUEST_TYPE_PERFORM_RSA);
    showSecurityAdvice(keyInfo);

    // The sign-in dialog is hidden once the password stage has passed, but lives until the operation ends.
    const std::shared_ptr<UserIdAndPasswordProvider> signIn(userIdAndPasswordProviderFactory->create(nullptr));
    QString password;
    // password is filled in here and is needed again by the code stage.
    signInForRsa(*signIn, protocol, keyInfo, password);
    testServerVerdicts(protocol);
    const ByteArray result = runCodeStage(protocol, password, data);
    reportLowOnCodes(protocol);
    trace(__LINE__, "Exiting %1.", kPerformRsa);
    return result;
}

void ProtocolRunner::showSecurityAdvice(const KeyInfo& keyInfo)
{
    const std::unique_ptr<SecurityAdviceHandler> counter(securityAdviceHandlerFactory->create(keyInfo.certificateHash));
    // A negative index means no advice is due, and nothing is shown.
    const int index = counter->getNextSecurityAdviceIndex();
    const QString hash = QString::fromStdString(keyInfo.certificateHash.toHex(false));
    logger->Trace(__LINE__, QStringLiteral("Security advice handler reports index = %1 for cert hash %2").arg(index).arg(hash));
    if (index < 0)
        return;
    logger->Trace(__LINE__, QStringLiteral("Displaying security advice dialog for user with cert hash %1").arg(hash));
    // Only a ticked checkbox removes the advice file; otherwise the handler is left to give an
    // index again next time.
    if (showSecurityAdviceWindow(index)) {
        counter->removeSecurityAdviceFile();
        logger->Trace(__LINE__, "User ticked security advice checkbox.");
    } else {
        logger->Trace(__LINE__, "User did not tick security advice checkbox");
    }
}

void ProtocolRunner::signInForRsa(UserIdAndPasswordProvider& dialog, LongTermProtocol& protocol,
                                  const KeyInfo& keyInfo, QString& password)
{
    trace(__LINE__, "In %1: Showing GUI dialog: Enter user name and password.", kPerformRsa);
    dialog.showDialog();
    QString userId;
    // A server error from PrepareForRsa is shown in the dialog, which asks again. A cancel,
    // including the one refusePin throws for a PIN, closes the dialog and ends the operation.
    askUntilAnswered(
        dialog, logger, kPerformRsa, "user name and password",
        [&] {
            dialog.getUserIdAndPassword(userId, password);
            trace(__LINE__, "In %1: Retrieved user name and password from user.", kPerformRsa);
            refusePin(password);
        },
        [&] {
            protocol.PrepareForRsa(userId, password, keyInfo.certificateHash);
            trace(__LINE__, "In %1: Completed Stage C (client-side) and D (server-side) with user name and password "
                            "from user.", kPerformRsa);
        });
    dialog.closeDialog();
    trace(__LINE__, "In %1: Closed GUI dialog: Enter user name and password.", kPerformRsa);
}

void ProtocolRunner::refusePin(const QString& password)
{
    // A PIN is never sent to the server. The user sees the PIN box, and then the CancelException
    // stops the sign-in loop instead of asking again.
    if (!CredentialsUtil::isPin(password))
        return;
    displayPinErrorDialog();
    logger->Info(__LINE__, "User entered a PIN code instead of a password. We do not support PIN codes.");
    throw CancelException();
}

void ProtocolRunner::testServerVerdicts(const LongTermProtocol& protocol)
{
    // Only the first verdict found is reported, in this order: activation, several pending cards,
    // no active card. Each one shows its dialog and ends the operation with CancelException.
    if (protocol.activationRequired) {
        switch (protocol.activationFlow) {
        case 1:
            displayKelvoNotActivatedDialog();
            trace(__LINE__, "In %1: Server requested first time activation.", kPerformRsa);
            break;
        case 2:
            displayKelvoLockedDialog();
            trace(__LINE__, "In %1: Server requested password request.", kPerformRsa);
            break;
        case 3:
            displayReactivationNotPossibleDialog();
            trace(__LINE__, "In %1: Server requested password unrevoke.", kPerformRsa);
            break;
        case 4:
            displayKelvoUnlockedAutomaticallyDialog();
            trace(__LINE__, "In %1: Server reported password unlocked.", kPerformRsa);
            break;
        // Any flow other than 1 to 4 gets the not-activated dialog, and its value is written to
        // the log.
        default:
            displayKelvoNotActivatedDialog();
            logger->Trace(__LINE__, QStringLiteral("In %1: Server requested unhandled activation flow: %2.")
                                        .arg(QLatin1String(kPerformRsa)).arg(protocol.activationFlow));
            break;
        }
        throw CancelException();
    }
    if (protocol.moreThanOneOtpCardPending) {
        const QString text = noMoreKeysLeftText();
        displayNoMoreKeysLeftDialog(text);
        logger->Trace(__LINE__, QStringLiteral("In %1: Server reported that user has more than one OTP card pending "
                                               "activation. Message: %2").arg(QLatin1String(kPerformRsa), text));
        throw CancelException();
    }
    if (protocol.noActiveOtpCard) {
        displayNoActiveOtpCardDialog();
        trace(__LINE__, "In %1: Server reported that is no active OTP card associated with user's Kelvo.", kPerformRsa);
        throw CancelException();
    }
}

ByteArray ProtocolRunner::runCodeStage(LongTermProtocol& protocol, const QString& password,
                                       const ByteArray_constSlice& data)
{
    std::shared_ptr<OtpProvider> dialog;
    // The card type decides how the dialog is built. Type 2 passes the protocol itself to the
    // factory. An unknown type cancels before any dialog is made, and no code is asked for.
    switch (protocol.otpCardType) {
    case 1:
        trace(__LINE__, "In %1: User's OTP card type is standard OTP.", kPerformRsa);
        dialog.reset(otpProviderFactory->create(nullptr));
        dialog->setChallenge(protocol.otpCardId, protocol.otpChallenge, protocol.otpKeysLeft);
        break;
    case 2:
        trace(__LINE__, "In %1: User's OTP card type is IVR OTP.", kPerformRsa);
        dialog.reset(otpProviderFactory->create(protocol.otpCardId, protocol, nullptr));
        break;
    default:
        trace(__LINE__, "In %1: User's OTP card type is UNKNOWN.", kPerformRsa);
        throw CancelException();
    }
    trace(__LINE__, "In %1: Showing GUI dialog: Enter OTP.", kPerformRsa);
    dialog->showDialog();

    // The password is converted once. The code is converted again on each attempt, since the user
    // may type a new one.
    const QString passwordBytes = utf8ReadAsLatin1(password);
    ByteArray result;
    QString otp;
    askUntilAnswered(
        *dialog, logger, kPerformRsa, "OTP",
        [&] {
            // A wrong code brings a new challenge: show the one the protocol holds now.
            dialog->setChallenge(protocol.otpCardId, protocol.otpChallenge, protocol.otpKeysLeft);
            otp = dialog->getOTP();
            trace(__LINE__, "In %1: Retrieved OTP from user.", kPerformRsa);
        },
        [&] {
            // result is assigned only when PerformRsa returns. A wrong code leaves it unset, and
            // the loop asks again.
            result = protocol.PerformRsa(passwordBytes, utf8ReadAsLatin1(otp), data);
            trace(__LINE__, "In %1: Completed Stage E (client-side) and F (server-side) with OTP from user.",
                  kPerformRsa);
        });
    dialog->closeDialog();
    trace(__LINE__, "In %1: Closed GUI dialog: Enter OTP.", kPerformRsa);
    return result;
}

void ProtocolRunner::reportLowOnCodes(const LongTermProtocol& protocol)
{
    // This runs after the result exists, and it only informs the user: it throws nothing and does
    // not change the answer.
    if (!protocol.runningLowOnOtp)
        return;
    trace(__LINE__, "In %1: User is running low on OTP codes, querying for whether card order succeeded.", kPerformRsa);
    // newCardOrdered chooses between the dialog for a card that has been ordered and the dialog
    // for a card that could not be ordered.
    if (protocol.newCardOrdered) {
        displayAlmostRunOutOfKeysKnownAddressDialog();
        trace(__LINE__, "In %1: User is running low on OTP codes, new card ordered successfully.", kPerformRsa);
    } else {
        displayAlmostRunOutOfKeysUnknownAddressDialog();
        trace(__LINE__, "In %1: User is running low on OTP codes, unable to order new card.", kPerformRsa);
    }
}
