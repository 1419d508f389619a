/*
 * Builds server answers with MessageBuilder and checks what ServerAnswers::TestForExpectedResponse
 * raises for each. For each case it checks the exception type, the localized and English texts
 * and, for SoftwareTooOldException, the update address. Abandon messages carry a code text under
 * tag 0xA0 and may add an info-screen integer (0xA1) and text (0xA2); retry messages carry only an
 * integer code. Each row is parsed, checked against the expected type M6, which it never matches,
 * and sorted by outcomeOf into an Outcome. The last tests cover the raw-bytes form of the check
 * and the exception hierarchy.
 */
#include "ProtocolTestSupport.h"
#include "protocol/Message.h"
#include "protocol/MessageBuilder.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/ServerAnswers.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

// Every verdict the server can give, from the message bytes to the exception the client raises.
namespace {

using protocoltest::hex;

// Kinds that outcomeOf can report; kindName gives each a printable name, so a mismatch reads
// clearly in the failure text.
enum class Kind { Localized, SoftwareTooOld, WrongOtp, Protocol, OutOfRange };

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Localized: return "LocalizedException";
    case Kind::SoftwareTooOld: return "SoftwareTooOldException";
    case Kind::WrongOtp: return "WrongOtpException";
    case Kind::Protocol: return "ProtocolException";
    case Kind::OutOfRange: return "std::out_of_range";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

// A default Outcome is Protocol with empty texts, which is also what outcomeOf returns after
// reporting that nothing was thrown.
struct Outcome {
    Outcome() = default;
    Outcome(Kind kind, QString danish, std::string what, QString updateUrl = {})
        : kind(kind), danish(std::move(danish)), what(std::move(what)), updateUrl(std::move(updateUrl))
    {
    }
    Kind kind = Kind::Protocol;
    QString danish;
    std::string what;
    QString updateUrl;
};

// What the message form of the check raises for the message.
Outcome outcomeOf(const ByteArray& bytes, MessageType expected, Operation operation)
{
    // Parsing happens outside the try, so a malformed message escapes as an uncaught exception
    // instead of becoming an outcome.
    const Message message = Message::Parse(bytes);
    try {
        ServerAnswers::TestForExpectedResponse(message, expected, operation);
    } catch (const SoftwareTooOldException& e) {
        return {Kind::SoftwareTooOld, e.localizedMessage, e.what(), e.updateUrl};
    } catch (const LocalizedException& e) {
        return {Kind::Localized, e.localizedMessage, e.what(), {}};
    } catch (const WrongOtpException& e) {
        return {Kind::WrongOtp, e.localizedMessage, e.what(), {}};
    } catch (const ProtocolException& e) {
        return {Kind::Protocol, {}, e.what(), {}};
    } catch (const std::out_of_range& e) {
        return {Kind::OutOfRange, {}, e.what(), {}};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// Each field is added only when given, so a row can leave out the code (the check then finds no
// tag 0xA0) or either info-screen field.
ByteArray abandon(const char* code, std::optional<unsigned> infoScreen = {}, const char* infoText = nullptr)
{
    MessageBuilder builder(MESSAGE_TYPE_ABANDON);
    if (code)
        builder.AddOctetString(0xA0, ByteArray(std::string(code)));
    if (infoScreen)
        builder.AddInteger(0xA1, *infoScreen);
    if (infoText)
        builder.AddOctetString(0xA2, ByteArray(std::string(infoText)));
    return builder.Build();
}

// With no code the message has no 0xA0 tag at all, which the retry handler reports as a
// ProtocolException.
ByteArray retry(std::optional<unsigned> code)
{
    MessageBuilder builder(MESSAGE_TYPE_RETRY);
    if (code)
        builder.AddInteger(0xA0, *code);
    return builder.Build();
}

// Localized texts shared by several rows of both tables.
const QString kBothAddresses = "www.kelvo.example eller www.borvelantric.example.";
const QString kSoftwareTooOld = "Opdatering af Kelvo softwaren nødvendig. Download nyeste version på " + kBothAddresses;
const QString kNoActiveCard =
    "Du har ikke et aktivt nøglekort. Du kan ikke komme videre før du har et aktivt nøglekort.";
const QString kNoOces = "Ingen offentlig digital signatur. Log på selvbetjening på www.kelvo.example for at tilknytte "
                        "en offentlig digital signatur til dit Kelvo.";
const QString kNoOcesPossible = "Ingen offentlig digital signatur. Du har desværre ikke mulighed for at få offentlig "
                                "digital signatur til dit Kelvo.";
const QString kOtherKelvo = "Din offentlige digitale signatur er tilknyttet et andet Kelvo, end du har brugt her. Prøv "
                            "igen med det rette Kelvo.";

// Text for an info-screen code with no handler; %1 takes the code as a signed int, which is why
// the 0xFFFFFFFF row builds its text from -1 and swaps in the unsigned digits.
QString unexpectedInfoScreen(int code)
{
    return QString("Der er sket en uventet fejl (Info-screen: %1) på serveren. Luk programmet og prøv igen.").arg(code);
}

struct Row {
    const char* name;
    ByteArray message;
    Operation operation;
    Outcome expected;
};

// Every row is checked with M6 as the expected type, so no row matches and each answer raises its
// own verdict.
void check(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        // Names the failing row in every message from the four checks below.
        SCOPED_TRACE(row.name);
        const Outcome actual = outcomeOf(row.message, M6, row.operation);
        EXPECT_STREQ(kindName(row.expected.kind), kindName(actual.kind));
        EXPECT_EQ(row.expected.danish, actual.danish);
        EXPECT_EQ(row.expected.what, actual.what);
        EXPECT_EQ(row.expected.updateUrl, actual.updateUrl);
    }
}

// Operation for rows whose outcome is not under test for the operation.
const Operation kAny = OPERATION_PREPARE_FOR_RSA;

// The code text "X" is not a known code, so the info-screen integer decides. The even codes 12 to
// 32 have messages; 0, 11, 13, 34 and 0xFFFFFFFF give the generic ProtocolException text. Only
// with 12 does a non-empty info text add an unlock time, with control bytes dropped. A missing
// code tag raises out_of_range even when an info-screen code is present.
TEST(ServerAnswers, AbandonWithInfoScreenCode)
{
    const QString lockedFor8Hours = "Fejl i adgangskode. Kelvo er nu spærret i 8 timer, og så har du 5 forsøg igen.";
    check({
        {"12", abandon("X", 12), kAny, {Kind::Localized, lockedFor8Hours, "Password locked temporarily for 8 hours."}},
        {"12, empty text", abandon("X", 12, ""), kAny,
         {Kind::Localized, lockedFor8Hours, "Password locked temporarily for 8 hours."}},
        {"12 with time", abandon("X", 12, "14:05"), kAny,
         {Kind::Localized, lockedFor8Hours + " Du kan logge på igen klokken 14:05.",
          "Password locked temporarily until 14:05"}},
        {"12 with control bytes", abandon("X", 12, "14:\n05\x01"), kAny,
         {Kind::Localized, lockedFor8Hours + " Du kan logge på igen klokken 14:05.",
          "Password locked temporarily until 14:05"}},
        {"14", abandon("X", 14), kAny,
         {Kind::Localized, "Fejl i adgangskode. Kelvo er spærret. Bestil en midlertidig adgangskode på " + kBothAddresses,
          "Password locked permanently"}},
        {"16", abandon("X", 16), kAny,
         {Kind::Localized, "Fejl i nøgle. Kelvo er spærret. Bestil en midlertidig adgangskode på " + kBothAddresses,
          "Password revoked due to too many failed OTP attempts"}},
        {"18", abandon("X", 18), kAny,
         {Kind::Localized, "Din midlertidige adgangskode er spærret. Bestil en ny på " + kBothAddresses,
          "PIN code is revoked"}},
        {"20", abandon("X", 20), kAny, {Kind::Localized, "Kunne ikke udstede nyt certifikat.", "OCES issuing error"}},
        {"22 with address", abandon("X", 22, "https://kelvo.example/ny"), kAny,
         {Kind::SoftwareTooOld, kSoftwareTooOld, "Software too old", "https://kelvo.example/ny"}},
        {"22 without address", abandon("X", 22), kAny, {Kind::SoftwareTooOld, kSoftwareTooOld, "Software too old", ""}},
        {"24", abandon("X", 24), kAny, {Kind::Localized, kNoActiveCard, "No active OTP cards"}},
        {"26", abandon("X", 26), kAny, {Kind::Localized, kNoActiveCard, "No active OTP cards or TOTP tokens"}},
        {"28", abandon("X", 28), kAny, {Kind::Localized, kNoOces, "No OCES private key"}},
        {"30", abandon("X", 30), kAny, {Kind::Localized, kNoOcesPossible, "No OCES private key possible"}},
        {"32", abandon("X", 32), kAny,
         {Kind::Localized,
          "Din Kelvo medarbejdersignatur er ikke gyldig. Kontakt din virksomheds Kelvo-administrator.", "No MOCES"}},
        {"0", abandon("X", 0), kAny, {Kind::Protocol, {}, unexpectedInfoScreen(0).toStdString()}},
        {"11", abandon("X", 11), kAny, {Kind::Protocol, {}, unexpectedInfoScreen(11).toStdString()}},
        {"13", abandon("X", 13, "text"), kAny, {Kind::Protocol, {}, unexpectedInfoScreen(13).toStdString()}},
        {"34", abandon("X", 34), kAny, {Kind::Protocol, {}, unexpectedInfoScreen(34).toStdString()}},
        {"4294967295", abandon("X", 0xFFFFFFFF), kAny,
         {Kind::Protocol, {}, unexpectedInfoScreen(-1).replace("-1", "4294967295").toStdString()}},
        {"no code", abandon(nullptr, 12), kAny, {Kind::OutOfRange, {}, "No such tag: 0xA0"}},
        {"negative info-screen code", [] {
             // The integer bytes 80 00 have the top bit set, a negative value that the integer
             // reader refuses.
             MessageBuilder builder(MESSAGE_TYPE_ABANDON);
             builder.AddOctetString(0xA0, hex("58"));
             builder.AddInteger(0xA1, hex("8000"));
             return builder.Build();
         }(), kAny, {Kind::OutOfRange, {}, "Does not handle negative integers"}},
    });
}

// Without an info-screen code the code text picks the message. Matching is case sensitive, and
// unknown codes are echoed in both texts with control bytes such as 0x01, CR and LF removed.
// SRV007 gives the software-too-old text, but as a plain LocalizedException without an address.
TEST(ServerAnswers, AbandonWithCodeText)
{
    check({
        {"SRV002", abandon("SRV002"), kAny,
         {Kind::Localized, "Dit log-in fejlede. Prøv venligst igen.",
          "The authentication request could not be parsed by Torvi"}},
        {"SRV003", abandon("SRV003"), kAny,
         {Kind::Localized, "Serveren har lavet et timeout. Luk programmet og prøv igen.",
          "The time stamp of the authentication request was not within the allowed time span"}},
        {"SRV004", abandon("SRV004"), kAny,
         {Kind::Localized, "Der er sket en intern fejl på serveren. Luk programmet og prøv igen.",
          "An unrecoverable error occurred server side"}},
        {"SRV006", abandon("SRV006"), kAny,
         {Kind::Localized, "Der er ingen forbindelse til serveren. Luk programmet og prøv igen.",
          "Server was unable to resume the session with the user"}},
        {"SRV007 is no SoftwareTooOldException", abandon("SRV007"), kAny,
         {Kind::Localized, kSoftwareTooOld, "The user is using an obsolete version of Kelvo or Mobile applet."}},
        {"AUTH004", abandon("AUTH004"), kAny,
         {Kind::Localized, "Dit Kelvo er midlertidigt spærret.", "Password is temporarily locked"}},
        {"AUTH005", abandon("AUTH005"), kAny,
         {Kind::Localized, "Dit Kelvo er spærret.", "Password is permanently locked"}},
        {"AUTH006", abandon("AUTH006"), kAny,
         {Kind::Localized, "Du har ikke flere koder tilbage på dit nøglekort. Du skal bestille et nyt nøglekort.",
          "The user has run out of OTP codes, and does not have a pending one"}},
        {"AUTH007", abandon("AUTH007"), kAny,
         {Kind::Localized, "Dit Kelvo er spærret.", "OTP Device password is revoked"}},
        {"AUTH008", abandon("AUTH008"), kAny,
         {Kind::Localized, "Dit nøglekort er ikke aktiveret. Kontakt Kelvo support for hjælp.",
          "OTP Device is pending, but no active pin is associated with it.. "}},
        {"AUTH010", abandon("AUTH010"), kAny,
         {Kind::Localized, "Forkert nøgle angivet. Luk programmet og prøv igen.",
          "The user answered an OTP challenge that was not the latest issued. The user was probably trying to use "
          "the device in several sessions at once."}},
        {"AUTH012", abandon("AUTH012"), kAny,
         {Kind::Localized, "Tidsgrænse overskredet. Luk programmet og prøv igen.", "The OTP challenge has expired."}},
        {"OCES001", abandon("OCES001"), kAny,
         {Kind::Localized, kNoOces,
          "The user has opted out of OCES, but is attempting to log in at an OCES service provider"}},
        {"OCES002", abandon("OCES002"), kAny,
         {Kind::Localized, kNoOces,
          "The user was not declared OCES-qualified, and thus does not have an OCES, but is attempting to log in at "
          "an OCES service provider"}},
        {"OCES003", abandon("OCES003"), kAny,
         {Kind::Localized, kOtherKelvo,
          "The user does not have OCES on this OTP device, but another of the user's devices has OCES."}},
        {"OCES004", abandon("OCES004"), kAny,
         {Kind::Localized, kNoOcesPossible,
          "The user is not OCES-qualified, eg. due to age or lack of a Danish CPR-number, and is not able to obtain "
          "an OCES certificate at all"}},
        {"OCES005", abandon("OCES005"), kAny,
         {Kind::Localized,
          "Der opstod en fejl under oprettelsen af et nyt OCES-certifikat. Log på selvbetjeningen på "
          "www.kelvo.example og forsøg derefter igen.",
          "A new certificate must be issued to complete the operation, but a technical error occurred while doing "
          "so"}},
        {"OCES006", abandon("OCES006"), kAny,
         {Kind::Localized, kNoOces, "The user has only inaccessible or inactive keys on any of his devices"}},
        {"AUTH005 after a zero byte", abandon("AUTH005\0junk"), kAny,
         {Kind::Localized, "Dit Kelvo er spærret.", "Password is permanently locked"}},
        {"lower case is unknown", abandon("auth005"), kAny,
         {Kind::Localized, "Der er sket en uventet fejl ( auth005 ) på serveren. Luk programmet og prøv igen.",
          "Server failed with MESSAGE_TYPE_ABANDON response: auth005 (no info screen code)."}},
        {"control bytes left out", abandon("AB\x01\x1F" "C\r\n"), kAny,
         {Kind::Localized, "Der er sket en uventet fejl ( ABC ) på serveren. Luk programmet og prøv igen.",
          "Server failed with MESSAGE_TYPE_ABANDON response: ABC (no info screen code)."}},
    });
}

// Retry code 0 depends on the operation: WrongOtpException during PerformRsa, a wrong-user message
// otherwise. The odd codes 9 to 23 each have texts. Any other code (1, 10 and 24 are shown) gives
// the generic info-screen text as a LocalizedException, unlike abandon's ProtocolException.
TEST(ServerAnswers, Retry)
{
    const QString wrongUserOrPassword = "Fejl i bruger-id eller adgangskode.";
    check({
        {"0 during PerformRsa", retry(0), OPERATION_PERFORM_RSA, {Kind::WrongOtp, "Fejl i nøgle.", "Wrong otp"}},
        {"0 during PrepareForRsa", retry(0), OPERATION_PREPARE_FOR_RSA,
         {Kind::Localized, wrongUserOrPassword, "Wrong user name or password"}},
        {"0 during GetCertificates", retry(0), OPERATION_GET_CERTIFICATES,
         {Kind::Localized, wrongUserOrPassword, "Wrong user name or password"}},
        {"9", retry(9), kAny, {Kind::Localized, "Log på med Kelvo-nr. eller selvvalgt bruger-id.", "Do not use CPR"}},
        {"11", retry(11), kAny,
         {Kind::Localized, wrongUserOrPassword + " Du har ét forsøg tilbage. Hvis dette mislykkes, skal du vente 8 timer.",
          "Password soon locked"}},
        {"13", retry(13), kAny,
         {Kind::Localized,
          wrongUserOrPassword + " Du har ét forsøg tilbage. Hvis dette mislykkes kan du ikke længere logge på.",
          "Password soon locked permanently"}},
        {"15 during PerformRsa", retry(15), OPERATION_PERFORM_RSA, {Kind::Localized, "Fejl i nøgle.", "Incorrect key"}},
        {"17", retry(17), kAny, {Kind::Localized, "Log på med Kelvo-nr.", "You must login using your Kelvo"}},
        {"19", retry(19), kAny,
         {Kind::Localized, "Du har indtastet en forkert nøgle fra din nøgleviser.", "Incorrect TOTP key"}},
        {"21", retry(21), kAny,
         {Kind::Localized, "Midlertidig adgangskode skal indtastes på en hjemmeside, hvor du bruger Kelvo", "Use pin"}},
        {"23", retry(23), kAny, {Kind::Localized, kOtherKelvo, "Wrong Kelvo"}},
        {"1", retry(1), kAny,
         {Kind::Localized, unexpectedInfoScreen(1), "Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: 1."}},
        {"10", retry(10), kAny,
         {Kind::Localized, unexpectedInfoScreen(10),
          "Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: 10."}},
        {"24", retry(24), kAny,
         {Kind::Localized, unexpectedInfoScreen(24),
          "Unhandled info-screen code for message type MESSAGE_TYPE_RETRY: 24."}},
        {"no code", retry({}), kAny,
         {Kind::Protocol, {}, "Message type MESSAGE_TYPE_RETRY with no info screen code received."}},
    });
}

// The error texts give types as numbers: here M4 is 104, M6 is 106 and MESSAGE_TYPE_ENCRYPTED is
// 128.
TEST(ServerAnswers, ExpectedTypesAndTheRawForm)
{
    MessageBuilder m6(M6);
    const ByteArray m6Bytes = m6.Build();
    EXPECT_NO_THROW(ServerAnswers::TestForExpectedResponse(Message::Parse(m6Bytes), M6, kAny));
    EXPECT_EQ("Expected message type 104, got 106", outcomeOf(m6Bytes, M4, kAny).what);
    // A verdict is reported by its own exception even where its type was expected.
    EXPECT_EQ(Kind::Localized, outcomeOf(abandon("AUTH005"), MESSAGE_TYPE_ABANDON, kAny).kind);
    EXPECT_EQ(Kind::WrongOtp, outcomeOf(retry(0), MESSAGE_TYPE_RETRY, OPERATION_PERFORM_RSA).kind);

    // The raw form does not parse an answer of the expected type.
    EXPECT_NO_THROW(ServerAnswers::TestForExpectedResponse(hex("80000000"), MESSAGE_TYPE_ENCRYPTED, kAny));
    // Raw bytes of any other type are parsed and judged, so a retry still raises its verdict and
    // M4 gets the type mismatch.
    EXPECT_THROW(ServerAnswers::TestForExpectedResponse(retry(0), MESSAGE_TYPE_ENCRYPTED, OPERATION_PERFORM_RSA),
                 WrongOtpException);
    protocoltest::expectThrowWithText<ProtocolException>(
        [] { ServerAnswers::TestForExpectedResponse(MessageBuilder(M4).Build(), MESSAGE_TYPE_ENCRYPTED, kAny); },
        "Expected message type 128, got 104");
    protocoltest::expectThrowWithText<std::out_of_range>(
        [] { ServerAnswers::TestForExpectedResponse(hex("800000"), MESSAGE_TYPE_ENCRYPTED, kAny); },
        "Message too short");

    // The abandon handler returns for any other type.
    EXPECT_NO_THROW(ServerAnswers::HandleMessageAbandon(Message::Parse(m6Bytes), kAny));
}

// SoftwareTooOldException is caught as a LocalizedException with both texts intact, while
// WrongOtpException is a runtime_error that a LocalizedException handler does not catch.
TEST(ProtocolExceptions, HierarchyAndTexts)
{
    EXPECT_STREQ("Cancelled by user", CancelException().what());
    try {
        throw SoftwareTooOldException("dansk", "english", "https://x.example/");
    } catch (const LocalizedException& e) {
        EXPECT_STREQ("english", e.what());
        EXPECT_EQ("dansk", e.localizedMessage);
    }
    bool caughtAsLocalized = false;
    try {
        throw WrongOtpException("Fejl i nøgle.", "Wrong otp");
    } catch (const LocalizedException&) {
        caughtAsLocalized = true;
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Wrong otp", e.what());
    }
    EXPECT_FALSE(caughtAsLocalized);
    // One runtime_error in each object, so a handler for std::exception sees every one of them unambiguously.
    for (auto thrower : std::vector<std::function<void()>>{
             [] { throw ProtocolException("p"); }, [] { throw CancelException(); },
             [] { throw SoftwareTooOldException("d", "s", "u"); }}) {
        EXPECT_THROW(thrower(), std::exception);
    }
}

} // namespace
