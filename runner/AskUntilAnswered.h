#pragma once
// The loop in which the protocol runner asks through a sign-in or code dialog until the server accepts.

#include "logging/ITorviLogger.h"
#include "protocol/ProtocolExceptions.h"

#include <QString>

#include <exception>

// Runs ask (which reads the dialog's answer), then, with the dialog busy, send (which gives the answer to the
// server), until send returns. A cancel closes the dialog and passes on. Any other failure is shown in the
// dialog, the server's text or the unexpected-error text, and the dialog asks again. operation and prompt
// name the step in the log lines ("performRsa", "OTP").
template <typename Dialog, typename Ask, typename Send>
void askUntilAnswered(Dialog& dialog, Qoz::Torvi::Logging::ITorviLogger* logger, const char* operation,
                      const char* prompt, Ask ask, Send send)
{
    const QString step = QLatin1String(operation);
    for (;;) {
        try {
            ask();
            dialog.showBusy();
            send();
            dialog.hideBusy();
            return;
        } catch (const CancelException&) {
            logger->Trace(__LINE__, QStringLiteral("In %1: User cancelled when prompted for %2.")
                                        .arg(step, QLatin1String(prompt)));
            dialog.closeDialog();
            throw;
        } catch (const WrongOtpException& e) {
            // Only the code stage meets a wrong code.
            dialog.hideBusy();
            dialog.setError(e.localizedMessage, e);
            logger->Trace(__LINE__,
                          QStringLiteral("In %1: User notified of incorrect OTP: %2").arg(step, e.localizedMessage));
        } catch (const LocalizedException& e) {
            dialog.hideBusy();
            dialog.setError(e.localizedMessage, e);
            logger->Trace(__LINE__, QStringLiteral("In %1: User notified of error: %2").arg(step, e.localizedMessage));
        } catch (const std::exception& e) {
            dialog.hideBusy();
            dialog.setUnexpectedError(e);
            logger->Trace(__LINE__, QStringLiteral("In %1: User notified of unexpected error: %2")
                                        .arg(step, QString::fromUtf8(e.what())));
        }
    }
}
