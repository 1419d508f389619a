/*
 * Turns the server's ABANDON and RETRY answers into exceptions, each carrying a Danish text for
 * the user and an English what(). TestForExpectedResponse dispatches to HandleMessageAbandon or
 * HandleMessageRetry whenever the message is of one of those types. Every path through those two
 * handlers ends in a throw. Only for other types does it compare against the expected type, and a
 * mismatch throws ProtocolException. ABANDON carries either a numeric info-screen code, looked up
 * in kNumericVerdicts, or a text code, looked up in kTextVerdicts. RETRY carries a numeric code,
 * looked up in kRetryVerdicts.
 */
#include "protocol/ServerAnswers.h"

#include "logging/SimpleLogManager.h"
#include "protocol/Message.h"
#include "protocol/ProtocolExceptions.h"

#include <QCoreApplication>

#include <string>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/ServerAnswers.cpp");

// Fields of the verdict messages.
constexpr int kAbandonCode = 0xA0;       // code text, UTF-8, required
constexpr int kAbandonInfoScreen = 0xA1; // info-screen code, optional
constexpr int kAbandonInfoText = 0xA2;   // info-screen text, UTF-8, optional
// A RETRY message's info-screen field. It has the same tag number as the ABANDON code field, but
// belongs to a different message type.
constexpr int kRetryInfoScreen = 0xA0;

// The deployment's web addresses, named at the end of several texts.
const char kServiceWebAddress[] = "www.kelvo.example";
const char kOperatorWebAddress[] = "www.borvelantric.example";

// Must equal the context string in every QT_TRANSLATE_NOOP below, or translated() would find no
// entry and return the source text.
const char kContext[] = "LongTermProtocol";

// Decides only whether a verdict is logged at Info or at Error level.
enum class Level { Info, Error };

// Looks up a text marked with QT_TRANSLATE_NOOP. The source text comes back when no translation is
// loaded.
QString translated(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

// Texts that several verdicts share.
const char kTextSoftwareTooOld[] = QT_TRANSLATE_NOOP(
    "LongTermProtocol", "Opdatering af Kelvo softwaren nødvendig. Download nyeste version på %1 eller %2.");
// Shared by codes 24 and 26.
const char kTextNoActiveCard[] = QT_TRANSLATE_NOOP(
    "LongTermProtocol",
    "Du har ikke et aktivt nøglekort. Du kan ikke komme videre før du har et aktivt nøglekort.");
// Shared by numeric code 28 and the text codes OCES001, OCES002 and OCES006. Its %1 is filled by
// danish().
const char kTextNoOces[] = QT_TRANSLATE_NOOP(
    "LongTermProtocol",
    "Ingen offentlig digital signatur. Log på selvbetjening på %1 for at tilknytte en offentlig digital signatur "
    "til dit Kelvo.");
const char kTextNoOcesPossible[] = QT_TRANSLATE_NOOP(
    "LongTermProtocol",
    "Ingen offentlig digital signatur. Du har desværre ikke mulighed for at få offentlig digital signatur til dit "
    "Kelvo.");
// Shared by ABANDON code OCES003 and RETRY code 23.
const char kTextOtherKelvo[] = QT_TRANSLATE_NOOP(
    "LongTermProtocol",
    "Din offentlige digitale signatur er tilknyttet et andet Kelvo, end du har brugt her. Prøv igen med det rette "
    "Kelvo.");
// Used for RETRY code 15, and for RETRY code 0 during the RSA operation.
const char kTextWrongKey[] = QT_TRANSLATE_NOOP("LongTermProtocol", "Fejl i nøgle.");
const char kTextLocked[] = QT_TRANSLATE_NOOP("LongTermProtocol", "Dit Kelvo er spærret.");
const char kTextUnhandledInfoScreen[] = QT_TRANSLATE_NOOP(
    "LongTermProtocol", "Der er sket en uventet fejl (Info-screen: %1) på serveren. Luk programmet og prøv igen.");
// A plain copy of the unhandled info-screen text, used for unhandled RETRY codes without a
// translation lookup.
const char kTextUnhandledInfoScreenUntranslated[] =
    "Der er sket en uventet fejl (Info-screen: %1) på serveren. Luk programmet og prøv igen.";

// A verdict's text with the web addresses it names: %1 is the service's address, %2 the operator's.
QString danish(const char* text)
{
    // The translated text, not the source text, is inspected, so the placeholders present in the
    // loaded translation decide what is filled.
    QString result = translated(text);
    // Checked first, because a text with %2 also has %1. kTextSoftwareTooOld gets both addresses,
    // while kTextNoOces, which has only %1, gets the service address alone.
    if (result.contains(QLatin1String("%2")))
        return result.arg(QLatin1String(kServiceWebAddress), QLatin1String(kOperatorWebAddress));
    if (result.contains(QLatin1String("%1")))
        return result.arg(QLatin1String(kServiceWebAddress));
    // Texts without placeholders are returned unchanged.
    return result;
}

// ABANDON with an info-screen code (code 12 and codes without a row are handled apart).
struct NumericVerdict {
    // The info-screen code as read by getShortInt from field 0xA1.
    uint32_t code;
    const char* danish;
    const char* what;
    // Only codes 28, 30 and 32 are logged at Info level; the others at Error.
    Level level;
};

// Searched linearly by code, and the first matching row throws. The codes handled here are even,
// while RETRY uses odd codes and 0.
const NumericVerdict kNumericVerdicts[] = {
    {14, QT_TRANSLATE_NOOP("LongTermProtocol",
                           "Fejl i adgangskode. Kelvo er spærret. Bestil en midlertidig adgangskode på %1 eller %2."),
     "Password locked permanently", Level::Error},
    {16, QT_TRANSLATE_NOOP("LongTermProtocol",
                           "Fejl i nøgle. Kelvo er spærret. Bestil en midlertidig adgangskode på %1 eller %2."),
     "Password revoked due to too many failed OTP attempts", Level::Error},
    {18, QT_TRANSLATE_NOOP("LongTermProtocol", "Din midlertidige adgangskode er spærret. Bestil en ny på %1 eller %2."),
     "PIN code is revoked", Level::Error},
    {20, QT_TRANSLATE_NOOP("LongTermProtocol", "Kunne ikke udstede nyt certifikat."), "OCES issuing error",
     Level::Error},
    {22, kTextSoftwareTooOld, "Software too old", Level::Error},
    {24, kTextNoActiveCard, "No active OTP cards", Level::Error},
    {26, kTextNoActiveCard, "No active OTP cards or TOTP tokens", Level::Error},
    {28, kTextNoOces, "No OCES private key", Level::Info},
    {30, kTextNoOcesPossible, "No OCES private key possible", Level::Info},
    {32, QT_TRANSLATE_NOOP("LongTermProtocol",
                           "Din Kelvo medarbejdersignatur er ikke gyldig. Kontakt din virksomheds Kelvo-administrator."),
     "No MOCES", Level::Info},
};

// Handled before the table, because its text depends on whether the server sent an info text.
constexpr uint32_t kCodePasswordLockedTemporarily = 12;
// Found in the table like the others, but thrown as SoftwareTooOldException so that the info text
// travels as updateUrl.
constexpr uint32_t kCodeSoftwareTooOld = 22;

// ABANDON without an info-screen code, in the order of comparison.
struct TextVerdict {
    // Compared with the server's code field.
    const char* code;
    const char* danish;
    const char* what;
};

// Searched from the top, and the first equal code wins. A code not found here gets the generic
// "unexpected error" text with the code inserted.
const TextVerdict kTextVerdicts[] = {
    {"SRV002", QT_TRANSLATE_NOOP("LongTermProtocol", "Dit log-in fejlede. Prøv venligst igen."),
     "The authentication request could not be parsed by Torvi"},
    {"SRV003", QT_TRANSLATE_NOOP("LongTermProtocol", "Serveren har lavet et timeout. Luk programmet og prøv igen."),
     "The time stamp of the authentication request was not within the allowed time span"},
    {"SRV004",
     QT_TRANSLATE_NOOP("LongTermProtocol", "Der er sket en intern fejl på serveren. Luk programmet og prøv igen."),
     "An unrecoverable error occurred server side"},
    {"SRV006",
     QT_TRANSLATE_NOOP("LongTermProtocol", "Der er ingen forbindelse til serveren. Luk programmet og prøv igen."),
     "Server was unable to resume the session with the user"},
    {"SRV007", kTextSoftwareTooOld, "The user is using an obsolete version of Kelvo or Mobile applet."},
    {"AUTH004", QT_TRANSLATE_NOOP("LongTermProtocol", "Dit Kelvo er midlertidigt spærret."),
     "Password is temporarily locked"},
    {"AUTH005", kTextLocked, "Password is permanently locked"},
    {"AUTH006",
     QT_TRANSLATE_NOOP("LongTermProtocol",
                       "Du har ikke flere koder tilbage på dit nøglekort. Du skal bestille et nyt nøglekort."),
     "The user has run out of OTP codes, and does not have a pending one"},
    {"AUTH007", kTextLocked, "OTP Device password is revoked"},
    {"AUTH008",
     QT_TRANSLATE_NOOP("LongTermProtocol", "Dit nøglekort er ikke aktiveret. Kontakt Kelvo support for hjælp."),
     "OTP Device is pending, but no active pin is associated with it.. "},
    {"AUTH010", QT_TRANSLATE_NOOP("LongTermProtocol", "Forkert nøgle angivet. Luk programmet og prøv igen."),
     "The user answered an OTP challenge that was not the latest issued. The user was probably trying to use the "
     "device in several sessions at once."},
    {"AUTH012", QT_TRANSLATE_NOOP("LongTermProtocol", "Tidsgrænse overskredet. Luk programmet og prøv igen."),
     "The OTP challenge has expired."},
    {"OCES001", kTextNoOces,
     "The user has opted out of OCES, but is attempting to log in at an OCES service provider"},
    {"OCES002", kTextNoOces,
     "The user was not declared OCES-qualified, and thus does not have an OCES, but is attempting to log in at an "
     "OCES service provider"},
    {"OCES003", kTextOtherKelvo,
     "The user does not have OCES on this OTP device, but another of the user's devices has OCES."},
    {"OCES004", kTextNoOcesPossible,
     "The user is not OCES-qualified, eg. due to age or lack of a Danish CPR-number, and is not able to obtain an "
     "OCES certificate at all"},
    {"OCES005",
     QT_TRANSLATE_NOOP("LongTermProtocol",
                       "Der opstod en fejl under oprettelsen af et nyt OCES-certifikat. Log på selvbetjeningen på %1 "
                       "og forsøg derefter igen."),
     "A new certificate must be issued to complete the operation, but a technical error occurred while doing so"},
    {"OCES006", kTextNoOces, "The user has only inaccessible or inactive keys on any of his devices"},
};

// RETRY codes (code 0 depends on the operation and is handled apart).
struct RetryVerdict {
    // The code from RETRY field 0xA0.
    uint32_t code;
    const char* danish;
    const char* what;
};

// Unlike the ABANDON tables, these texts are passed through translated() directly, so a %1 in them
// would stay unfilled.
const RetryVerdict kRetryVerdicts[] = {
    {9, QT_TRANSLATE_NOOP("LongTermProtocol", "Log på med Kelvo-nr. eller selvvalgt bruger-id."), "Do not use CPR"},
    {11,
     QT_TRANSLATE_NOOP("LongTermProtocol",
                       "Fejl i bruger-id eller adgangskode. Du har ét forsøg tilbage. Hvis dette mislykkes, skal du "
                       "vente 8 timer."),
     "Password soon locked"},
    {13,
     QT_TRANSLATE_NOOP("LongTermProtocol",
                       "Fejl i bruger-id eller adgangskode. Du har ét forsøg tilbage. Hvis dette mislykkes kan du ikke "
                       "længere logge på."),
     "Password soon locked permanently"},
    {15, kTextWrongKey, "Incorrect key"},
    {17, QT_TRANSLATE_NOOP("LongTermProtocol", "Log på med Kelvo-nr."), "You must login using your Kelvo"},
    {19, QT_TRANSLATE_NOOP("LongTermProtocol", "Du har indtastet en forkert nøgle fra din nøgleviser."),
     "Incorrect TOTP key"},
    {21,
     QT_TRANSLATE_NOOP("LongTermProtocol",
                       "Midlertidig adgangskode skal indtastes på en hjemmeside, hvor du bruger Kelvo"),
     "Use pin"},
    {23, kTextOtherKelvo, "Wrong Kelvo"},
};

// Server bytes as text for an exception: up to the first zero byte, without the control bytes below 0x20
// (a NUL would cut what(), other controls would garble logs and dialogs).
std::string serverBytes(ByteArray_constSlice const& value)
{
    // Example: the bytes 'A','B',0x01,'C',0,'D' give "ABC". The control byte is dropped, and the
    // text stops at the zero byte.
    std::string text;
    for (unsigned char const byte : value) {
        if (byte == 0)
            break;
        if (byte >= 0x20)
            text.push_back(char(byte));
    }
    return text;
}

QString serverText(QString const& text)
{
    // Unlike serverBytes, this does not stop at a zero unit; it drops it along with the other
    // controls and keeps going.
    QString result;
    for (QChar const unit : text) {
        if (unit.unicode() >= 0x20)
            result.append(unit);
    }
    return result;
}

void log(Level level, int line, std::string const& text)
{
    if (level == Level::Info)
        logger->Info(line, text.c_str());
    else
        logger->Error(line, text.c_str());
}

// Logs the English text at the verdict's level, then throws it with the Danish text.
[[noreturn]] void throwLocalized(Level level, int line, QString const& danishText, std::string const& what)
{
    log(level, line, what);
    throw LocalizedException(danishText, what);
}

[[noreturn]] void throwNumericVerdict(Message const& message)
{
    // Only called when field 0xA1 is present, which HandleMessageAbandon checks first.
    uint32_t const code = message.getShortInt(kAbandonInfoScreen);
    bool const hasInfo = message.hasValue(kAbandonInfoText);
    // An absent info text and an info text made only of control characters both leave info empty.
    QString const info = hasInfo ? serverText(message.getQStringFromUtf8(kAbandonInfoText)) : QString();

    // Code 12 with an info text puts that text into %1 of the message and into what(). Without
    // one, the fixed message without a time is used.
    if (code == kCodePasswordLockedTemporarily) {
        if (info.isEmpty())
            throwLocalized(Level::Error, __LINE__,
                           translated(QT_TRANSLATE_NOOP("LongTermProtocol",
                                                        "Fejl i adgangskode. Kelvo er nu spærret i 8 timer, og så har "
                                                        "du 5 forsøg igen.")),
                           "Password locked temporarily for 8 hours.");
        throwLocalized(Level::Error, __LINE__,
                       translated(QT_TRANSLATE_NOOP("LongTermProtocol",
                                                    "Fejl i adgangskode. Kelvo er nu spærret i 8 timer, og så har du "
                                                    "5 forsøg igen. Du kan logge på igen klokken %1."))
                           .arg(info),
                       "Password locked temporarily until " + info.toStdString());
    }
    // A matching row always throws, so falling out of the loop means the code has no row.
    for (NumericVerdict const& verdict : kNumericVerdicts) {
        if (verdict.code != code)
            continue;
        // info may be empty here, which gives an empty updateUrl.
        if (code == kCodeSoftwareTooOld) {
            log(verdict.level, __LINE__, verdict.what);
            throw SoftwareTooOldException(danish(verdict.danish), verdict.what, info);
        }
        throwLocalized(verdict.level, __LINE__, danish(verdict.danish), verdict.what);
    }

    // The log line includes the server's info text when there is one.
    std::string const logText = "Unhandled info screen code in MESSAGE_TYPE_ABANDON: " + std::to_string(code)
                                + (hasInfo ? " and info screen text: " + info.toStdString() : " (no info screen text).");
    logger->Error(__LINE__, logText.c_str());
    // what() holds the translated unhandled text with the code in %1. For example, code 40 shows
    // "Info-screen: 40".
    throw ProtocolException(translated(kTextUnhandledInfoScreen).arg(code).toStdString());
}

[[noreturn]] void throwTextVerdict(ByteArray_constSlice const& codeValue)
{
    // The sanitized code is used only in logs and messages. The comparison below uses the raw
    // bytes.
    std::string const code = serverBytes(codeValue);
    for (TextVerdict const& verdict : kTextVerdicts) {
        // Compared on the bytes up to the first zero byte, letter case counting; the codes hold no controls.
        if (codeValue.substring(0, codeValue.size()) != verdict.code)
            continue;
        // Text verdicts are always logged at Error level, whatever their kind.
        logger->Error(__LINE__, (code + ": " + verdict.what).c_str());
        throw LocalizedException(danish(verdict.danish), verdict.what);
    }
    // The code is unknown or empty. It is reported as received, minus control bytes.
    std::string const what = "Server failed with MESSAGE_TYPE_ABANDON response: " + code + " (no info screen code).";
    logger->Error(__LINE__, what.c_str());
    // Each byte of code becomes one character through fromLatin1, so bytes above 0x7F show as
    // Latin-1 letters.
    throw LocalizedException(
        translated(QT_TRANSLATE_NOOP("LongTermProtocol",
                                     "Der er sket en uventet fejl ( %1 ) på serveren. Luk programmet og prøv igen."))
            .arg(QString::fromLatin1(code.data(), qsizetype(code.size()))),
        what);
}

} // namespace

// ABANDON and RETRY are tested before the expected type. If one of them is expected, the message
// is still turned into an exception.
void ServerAnswers::TestForExpectedResponse(Message const& message, MessageType expected, Operation operation)
{
    if (message.type() == MESSAGE_TYPE_ABANDON) {
        logger->Info(__LINE__, "message.type() == MESSAGE_TYPE_ABANDON");
        HandleMessageAbandon(message, operation);
    }
    if (message.type() == MESSAGE_TYPE_RETRY) {
        logger->Info(__LINE__, "message.type() == MESSAGE_TYPE_RETRY");
        HandleMessageRetry(message, operation);
    }
    // Reached only for types other than ABANDON and RETRY, because both handlers throw.
    if (message.type() == uint32_t(expected))
        return;
    std::string const text = "Expected message type " + std::to_string(int(expected)) + ", got "
                             + std::to_string(int(message.type()));
    logger->Error(__LINE__, text.c_str());
    throw ProtocolException(text);
}

// Reads only the type from the raw answer, and parses the whole message only on a mismatch. A
// matching answer is never parsed here.
void ServerAnswers::TestForExpectedResponse(ByteArray_constSlice const& answer, MessageType expected,
                                            Operation operation)
{
    if (Message::GetMessageType(answer) == unsigned(expected))
        return;
    logger->Info(__LINE__, "Actual type different from expectedType.");
    TestForExpectedResponse(Message::Parse(answer), expected, operation);
}

// The operation is not used here; ABANDON verdicts are the same for every operation.
void ServerAnswers::HandleMessageAbandon(Message const& message, Operation /*operation*/)
{
    // Returns without throwing only when called on another message type.
    if (message.type() != MESSAGE_TYPE_ABANDON)
        return;
    logger->Trace(__LINE__, "message.type() == MESSAGE_TYPE_ABANDON");
    // The code field is read before the choice of path, even though the numeric path does not use
    // it.
    ByteArray_constSlice const codeValue = message.getSingleValue(kAbandonCode);
    // An info-screen code takes precedence over the code text whenever both are present.
    if (message.hasValue(kAbandonInfoScreen))
        throwNumericVerdict(message);
    throwTextVerdict(codeValue);
}

void ServerAnswers::HandleMessageRetry(Message const& message, Operation operation)
{
    // A RETRY without a code cannot be mapped to any verdict, so it is treated as a protocol
    // violation.
    if (!message.hasValue(kRetryInfoScreen)) {
        static const char text[] = "Message type MESSAGE_TYPE_RETRY with no info screen code received.";
        logger->Error(__LINE__, text);
        throw ProtocolException(text);
    }
    uint32_t const code = message.getShortInt(kRetryInfoScreen);
    // Code 0 during OPERATION_PERFORM_RSA throws WrongOtpException, so the caller can ask for
    // another one-time code. For any other operation it means a wrong user name or password.
    if (code == 0) {
        if (operation == OPERATION_PERFORM_RSA) {
            logger->Info(__LINE__, "Wrong otp");
            throw WrongOtpException(translated(kTextWrongKey), "Wrong otp");
        }
        throwLocalized(Level::Info, __LINE__,
                       translated(QT_TRANSLATE_NOOP("LongTermProtocol", "Fejl i bruger-id eller adgangskode.")),
                       "Wrong user name or password");
    }
    // A matching code always throws. Falling out of the loop means the code has no row.
    for (RetryVerdict const& verdict : kRetryVerdicts) {
        if (verdict.code == code)
            throwLocalized(Level::Info, __LINE__, translated(verdict.danish), verdict.what);
    }
    logger->Error(__LINE__,
                  QStringLiteral("Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: %1").arg(code));
    // The Danish text of an unhandled RETRY code is not translated, while what() carries the same
    // code in English.
    throw LocalizedException(QString::fromUtf8(kTextUnhandledInfoScreenUntranslated).arg(code),
                             "Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: " + std::to_string(code)
                                 + ".");
}
