/*
 * Cross-checks the client's protocol code against a Python implementation reached through
 * askPython, which takes a JSON array of requests and returns an array of answers. Each test
 * batches its requests, sends them in one call, then walks the answers by index next to the data
 * it kept; this relies on one answer per request, in order. The checks cover DER message building
 * and parsing (built messages also go through the openssl asn1parse command), the encrypted
 * envelope in both directions, credential hashes, the exceptions that abandon and retry verdicts
 * raise, and SRP shared secrets. Random inputs come from fixed seeds, so each run sends the same
 * data.
 */
#include "ProtocolTestSupport.h"
#include "PythonOracle.h"
#include "SeededRandom.h"
#include "config/BuiltInDefaults.h"
#include "crypto/generator/RandomNumberGenerator.h"
#include "crypto/hashers/Sha256.h"
#include "protocol/EncTrans.h"
#include "protocol/Message.h"
#include "protocol/MessageBuilder.h"
#include "protocol/MessageType.h"
#include "protocol/PasswordHash.h"
#include "protocol/ProtocolExceptions.h"
#include "protocol/ServerAnswers.h"
#include "protocol/Srp.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>

// Our message format, envelope and credential hash against the independent Python implementation of the
// server's side (tests/server), both ways, and our DER against OpenSSL's parser.
namespace {

using protocoltest::SeededRandom;
using protocoltest::askPython;
using protocoltest::fromHexString;
using protocoltest::hexString;

// Ten types: EnvelopesOpenBothWays picks among them with length % 10, which relies on this count.
const int kMessageTypes[] = {M1, M2, M3, M4, M5, M6, MESSAGE_TYPE_RETRY, MESSAGE_TYPE_ABANDON,
                             MESSAGE_TYPE_TRIGGER_IVR, MESSAGE_TYPE_IVR_STATUS};

// Keeps the low 8 bits of each mt19937 output; because the seed is fixed, the bytes are the same
// on every run.
ByteArray randomBytes(std::mt19937& random, size_t n)
{
    ByteArray out(n, 0);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(random());
    return out;
}

// One message element: its context tag, the universal tag of the value inside it, and the raw
// value bytes.
struct Element {
    int tag;
    int universal;
    ByteArray value;
};

// Elements of every kind the protocol sends: small and large integers, texts in UTF-8, a repeated tag, an empty
// value and values long enough for each long length form.
std::vector<Element> elementsFor(int type, std::mt19937& random)
{
    ByteArray text;
    appendQStringAsUtf8(text, QStringLiteral("Søren Æblegård – ✓"));
    // Values of 129 and 200 bytes need a long-form length of one byte, since they are above 127,
    // and 300 needs two. The two 0xA4 entries give the repeated tag.
    std::vector<Element> elements = {
        {0xA0, 0x02, ByteArray::fromHex("05")},
        {0xA1, 0x04, text},
        {0xA2, 0x02, ByteArray::fromHex("00FFFFFFFF")},
        {0xA3, 0x04, ByteArray()},
        {0xA4, 0x04, randomBytes(random, 200)},
        {0xA4, 0x04, randomBytes(random, 300)},
        {0xBB, 0x02, randomBytes(random, 129)},
    };
    if (type == MESSAGE_TYPE_TRIGGER_IVR)
        elements.clear(); // sent with no elements
    // 70000 bytes lies between 65536 and 16777215, so its length takes three bytes. Only M6
    // carries this element.
    if (type == M6)
        elements.push_back({0xA5, 0x04, randomBytes(random, 70000)});
    return elements;
}

// Uses the same [tag, universal, hex value] shape as the "elements" in Python's answers, so a
// whole list compares in one EXPECT_EQ.
QJsonArray toJson(const std::vector<Element>& elements)
{
    QJsonArray out;
    for (const Element& e : elements)
        out.append(QJsonArray{e.tag, e.universal, hexString(e.value)});
    return out;
}

TEST(CrossCheck, OurMessagesDecodeInPythonAndOpenSsl)
{
    std::mt19937 random(1);
    QJsonArray requests;
    std::vector<std::vector<Element>> sent;
    for (int type : kMessageTypes) {
        MessageBuilder builder(type);
        sent.push_back(elementsFor(type, random));
        for (const Element& e : sent.back())
            builder.AddValue(e.tag, e.universal, e.value);
        const ByteArray built = builder.Build();
        requests.append(QJsonObject{{"op", "decode"}, {"data", hexString(built)}});

        // OpenSSL's own DER parser walks the SEQUENCE: one context element holding one universal element each.
        int exitCode = -1;
        // Everything from offset 4 on must parse as DER, while the first four bytes are not given
        // to asn1parse.
        const QByteArray parsed =
            protocoltest::runProgram("openssl", {"asn1parse", "-inform", "DER", "-i"}, convert(subSlice(built, 4)),
                                     &exitCode);
        EXPECT_EQ(0, exitCode) << type;
        // Each element prints one "cont [" line and one line at depth 2. No depth-3 line means no
        // value was read as a nested structure; for example, M6 gives 8 of each, and the
        // trigger-IVR message gives none.
        EXPECT_EQ(qsizetype(sent.back().size()), parsed.count("cont ["));
        EXPECT_EQ(qsizetype(sent.back().size()), parsed.count("d=2 "));
        EXPECT_EQ(0, parsed.count("d=3 "));
    }
    const QJsonArray answers = askPython(requests);
    // Answers are matched to requests by position, so a count mismatch stops the test before any
    // indexing.
    ASSERT_EQ(requests.size(), answers.size());
    for (qsizetype i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(kMessageTypes[i]);
        const QJsonObject answer = answers[i].toObject();
        ASSERT_FALSE(answer.contains("error")) << answer["error"].toString().toStdString();
        EXPECT_EQ(kMessageTypes[i], answer["type"].toInt());
        EXPECT_EQ(toJson(sent[size_t(i)]), answer["elements"].toArray());
    }
}

// Reverse direction: Python encodes, this side parses, and the builder must then reproduce
// Python's bytes exactly.
TEST(CrossCheck, PythonMessagesParseHere)
{
    std::mt19937 random(2);
    QJsonArray requests;
    std::vector<std::vector<Element>> sent;
    for (int type : kMessageTypes) {
        sent.push_back(elementsFor(type, random));
        requests.append(QJsonObject{{"op", "encode"}, {"type", type}, {"elements", toJson(sent.back())}});
    }
    const QJsonArray answers = askPython(requests);
    ASSERT_EQ(requests.size(), answers.size());
    for (qsizetype i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(kMessageTypes[i]);
        const ByteArray data = fromHexString(answers[i].toObject()["data"]);
        const Message message = Message::Parse(data);
        EXPECT_EQ(uint32_t(kMessageTypes[i]), message.type());
        const std::vector<Element>& elements = sent[size_t(i)];
        EXPECT_EQ(elements.size(), message.size());
        // The first of the repeated 0xA4 elements wins.
        for (const Element& e : elements) {
            if (&e == &elements.front() || e.tag != 0xA4) {
                EXPECT_TRUE(message.getSingleValue(e.tag) == e.value) << e.tag;
            }
        }
        // Our builder writes the same bytes for the same elements.
        MessageBuilder builder(kMessageTypes[i]);
        for (const Element& e : elements)
            builder.AddValue(e.tag, e.universal, e.value);
        // Byte equality means both sides chose the same length forms and element order for the
        // same input.
        EXPECT_TRUE(builder.Build() == data);
    }
}

TEST(CrossCheck, EnvelopesOpenBothWays)
{
    std::mt19937 random(3);
    QJsonArray requests;
    struct Sealed {
        unsigned type;
        unsigned sequence;
        ByteArray payload;
        ByteArray key;
    };
    std::vector<Sealed> ours;
    // The lengths cover an empty payload and values on either side of 4 and 16.
    for (size_t length : {0u, 1u, 3u, 4u, 5u, 16u, 20u, 100u, 1000u}) {
        // length % 10 picks the type: for example, 16 gives kMessageTypes[6], MESSAGE_TYPE_RETRY,
        // while 20, 100 and 1000 all give M1.
        Sealed s{unsigned(kMessageTypes[length % 10]), unsigned(random()), randomBytes(random, length),
                 randomBytes(random, 32)};
        const ByteArray iv = randomBytes(random, 16);
        // Three requests per case, in a fixed order (open ours, seal theirs, open our sole-control
        // envelope), so answers 3*i, 3*i+1 and 3*i+2 belong to case i.
        requests.append(QJsonObject{{"op", "open"}, {"seq", qint64(s.sequence)}, {"key", hexString(s.key)},
                                    {"data", hexString(EncTrans::Encrypt(s.type, s.sequence, s.payload, iv, s.key))}});
        requests.append(QJsonObject{{"op", "seal"}, {"type", qint64(s.type)}, {"seq", qint64(s.sequence)},
                                    {"payload", hexString(s.payload)}, {"iv", hexString(iv)},
                                    {"key", hexString(s.key)}});
        requests.append(QJsonObject{{"op", "open_sole"}, {"key", hexString(s.key)},
                                    {"data", hexString(EncTrans::EncryptForSoleControl(302, s.payload, iv, s.key))}});
        ours.push_back(std::move(s));
    }
    const QJsonArray answers = askPython(requests);
    ASSERT_EQ(requests.size(), answers.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(ours[i].payload.size());
        const QJsonObject opened = answers[qsizetype(3 * i)].toObject();
        ASSERT_FALSE(opened.contains("error")) << opened["error"].toString().toStdString();
        EXPECT_EQ(qint64(ours[i].type), opened["type"].toInteger());
        EXPECT_TRUE(fromHexString(opened["payload"]) == ours[i].payload);

        // type starts at 0 so that a Decrypt that did not write it shows up in the comparison with
        // a nonzero type.
        unsigned type = 0;
        const ByteArray theirs = fromHexString(answers[qsizetype(3 * i + 1)].toObject()["data"]);
        EXPECT_TRUE(EncTrans::Decrypt(type, ours[i].sequence, theirs, ours[i].key) == ours[i].payload);
        EXPECT_EQ(ours[i].type, type);

        const QJsonObject sole = answers[qsizetype(3 * i + 2)].toObject();
        ASSERT_FALSE(sole.contains("error")) << sole["error"].toString().toStdString();
        EXPECT_EQ(302, sole["type"].toInt());
        EXPECT_TRUE(fromHexString(sole["data"]) == ours[i].payload);
    }
}

TEST(CrossCheck, CredentialHashesAgree)
{
    const QString eAcute(QChar(0xE9));
    const QString arabicIndic = QString::fromUtf16(u"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669");
    const QString devanagari = QString::fromUtf16(u"\u0966\u0967\u0968\u0969\u096A\u096B\u096C\u096D\u096E\u096F");
    const std::pair<QString, QString> table[] = {
        // Kelvo numbers: blanks, tabs and dashes anywhere; digits of other scripts count.
        {"123456789", "password"}, {"987 654-321", "hemmelig"}, {"\t1-2-3 4 5 6 7 8 9-", "Pw"},
        {arabicIndic, "pw"}, {"123456789", "123456"},
        // CPR numbers: one dash after the sixth, a letter or number tenth.
        {"0102031234", "246810"}, {"010203-1234", "Pw"}, {"010203 123A", "pw"}, {"010203-123" + eAcute, "pw"},
        {devanagari, "pw"}, {"0102031234", QString::fromUtf16(u"\u0661\u0662\u0663\u0664\u0665\u0666")},
        // Aliases: trimmed and upper-cased; boundary lengths of the other forms.
        {" anna ", "MiXeD"}, {"Anna.B_c{d}", "000000"}, {"01020-31234", "pw"}, {"0102031234-", "pw"},
        {"12345678", "pw"}, {"1234567890", "pw"}, {"12345678901", "pw"}, {"010203--1234", "pw"}, {"", ""},
        {"a", " 123456"}, {QString::fromUtf16(u"x\u2019y\u201D"), "pw"},
        // Secrets in other scripts, upper-cased per UTF-16 unit.
        {"anna", QString::fromUtf16(u"\u00e6\u00f8\u00e5\u00df\u0131\u01c6\u03c2\u10d0\ua7c1")},
        {"anna", QString::fromUtf16(u"\U0001F600 emoji \U00010428")},
        // Upper case of two characters (with a one-letter title case) leaves the unit as it is.
        {"anna", QString::fromUtf16(u"\u1f80\u1ff3\u0149\ufb01")},
    };
    // One credential request per table row, then one sole-control request and one password-change
    // request; i below follows this order, so the last two answers are read after the loop.
    QJsonArray requests;
    for (const auto& [user, secret] : table)
        requests.append(QJsonObject{{"op", "credential"}, {"user", user}, {"secret", secret}});
    requests.append(QJsonObject{{"op", "sole_control"}, {"pid", "9208-2002-2-123"}, {"secret", "Hemmelig"}});
    requests.append(QJsonObject{{"op", "password_change"}, {"cpr", "010203-1234"}, {"kelvo", "123 456 789"},
                                {"pid", "PID-1"}, {"alias", " Anna "}, {"pidPassword", "old"}, {"password", "new"}});
    const QJsonArray answers = askPython(requests);
    ASSERT_EQ(requests.size(), answers.size());
    qsizetype i = 0;
    for (const auto& [user, secret] : table) {
        SCOPED_TRACE(user.toStdString() + " / " + secret.toStdString());
        const QJsonObject answer = answers[i++].toObject();
        ASSERT_FALSE(answer.contains("error")) << answer["error"].toString().toStdString();
        // Each row goes through the same FromUserInput the client uses, so id classification,
        // canonical forms and hashing are all compared against Python's in one step.
        const PasswordHash ours = PasswordHash::FromUserInput(user, secret);
        EXPECT_EQ(answer["user"].toString(), ours.userId);
        EXPECT_EQ(answer["type"].toInt(), int(ours.type));
        EXPECT_EQ(answer["hash"].toString(), hexString(ours.hash));
    }
    // These two answers come last, in request order, read by continuing i past the table rows.
    EXPECT_EQ(answers[i++].toObject()["hash"].toString(),
              hexString(PasswordHash::FromPidAndPasswordSoleControl("9208-2002-2-123", "Hemmelig").hash));
    EXPECT_EQ(answers[i++].toObject()["blob"].toString(),
              hexString(PasswordHash::ForPasswordChange("010203-1234", "123 456 789", "PID-1", "", " Anna ", "old", "new")
                            .hash));
}

// (exception class, what()) that our answer checks raise for a verdict message.
std::pair<QString, std::string> verdictOf(const ByteArray& bytes, Operation operation)
{
    // The first matching handler wins, so if one listed class derives from another, the earlier
    // one is the name reported. The function returns an empty pair when no exception is thrown.
    try {
        ServerAnswers::TestForExpectedResponse(Message::Parse(bytes), M6, operation);
    } catch (const SoftwareTooOldException& e) {
        return {"SoftwareTooOldException", e.what()};
    } catch (const LocalizedException& e) {
        return {"LocalizedException", e.what()};
    } catch (const WrongOtpException& e) {
        return {"WrongOtpException", e.what()};
    } catch (const ProtocolException& e) {
        return {"ProtocolException", e.what()};
    }
    return {};
}

TEST(CrossCheck, VerdictsMeanTheSameToBothSides)
{
    std::vector<std::pair<ByteArray, Operation>> verdicts;
    // A lower-case "auth004" next to "AUTH004" makes both sides' case handling of codes
    // comparable.
    const char* const codeTexts[] = {"SRV002", "SRV003", "SRV004", "SRV006", "SRV007", "AUTH004", "AUTH005",
                                     "AUTH006", "AUTH007", "AUTH008", "AUTH010", "AUTH012", "OCES001", "OCES002",
                                     "OCES003", "OCES004", "OCES005", "OCES006", "SRV001", "auth004"};
    for (const char* code : codeTexts) {
        MessageBuilder abandon(MESSAGE_TYPE_ABANDON);
        abandon.AddOctetString(0xA0, ByteArray(std::string(code)));
        verdicts.emplace_back(abandon.Build(), OPERATION_GET_CERTIFICATES);
    }
    // For each code from 0 to 40: abandon messages with and without a 0xA2 text, plus retry
    // messages under both operations. With the 20 code texts and the final empty retry, that makes
    // 20 + 41×4 + 1 = 185 verdicts.
    for (unsigned code = 0; code <= 40; ++code) {
        for (const char* text : {static_cast<const char*>(nullptr), "12:30"}) {
            MessageBuilder abandon(MESSAGE_TYPE_ABANDON);
            abandon.AddOctetString(0xA0, ByteArray(std::string("X")));
            abandon.AddInteger(0xA1, code);
            if (text)
                abandon.AddOctetString(0xA2, ByteArray(std::string(text)));
            verdicts.emplace_back(abandon.Build(), OPERATION_PREPARE_FOR_RSA);
        }
        for (Operation operation : {OPERATION_PREPARE_FOR_RSA, OPERATION_PERFORM_RSA}) {
            MessageBuilder retry(MESSAGE_TYPE_RETRY);
            retry.AddInteger(0xA0, code);
            verdicts.emplace_back(retry.Build(), operation);
        }
    }
    verdicts.emplace_back(MessageBuilder(MESSAGE_TYPE_RETRY).Build(), OPERATION_PERFORM_RSA);

    QJsonArray requests;
    for (const auto& [bytes, operation] : verdicts)
        requests.append(QJsonObject{{"op", "verdict"}, {"data", hexString(bytes)},
                                    {"performRsa", operation == OPERATION_PERFORM_RSA}});
    const QJsonArray answers = askPython(requests);
    ASSERT_EQ(requests.size(), answers.size());
    for (size_t i = 0; i < verdicts.size(); ++i) {
        SCOPED_TRACE(hexString(verdicts[i].first).toStdString());
        const QJsonObject answer = answers[qsizetype(i)].toObject();
        ASSERT_FALSE(answer.contains("error")) << answer["error"].toString().toStdString();
        const auto [kind, what] = verdictOf(verdicts[i].first, verdicts[i].second);
        // Only the exception class name and its what() text are compared.
        EXPECT_EQ(answer["kind"].toString(), kind);
        // The Python side leaves the what() of an unhandled info-screen code (a translated text) open.
        if (!answer["what"].isNull()) {
            EXPECT_EQ(answer["what"].toString().toStdString(), what);
        }
    }
}

// The server plays the user's side (a, A = g^a and the user's S); ours answers as the verifier. Both stages'
// exchanges have this shape: the stage-3 data hold a credential hash, the stage-5 data a one-time code.
TEST(CrossCheck, SrpSecretsAgreeOverManySeeds)
{
    const ByteArray n = ByteArray::fromHex(BuiltInDefaults::kSrpModulus);
    constexpr int kSeeds = 40;
    QJsonArray requests;
    for (int seed = 0; seed < kSeeds; ++seed)
        requests.append(QJsonObject{{"op", "srp_step1"}, {"n", hexString(n)}, {"g", "02"}});
    const QJsonArray firstSteps = askPython(requests);
    ASSERT_EQ(kSeeds, firstSteps.size());

    Sha256Factory sha256;
    std::vector<std::pair<ByteArray, ByteArray>> ours;
    QJsonArray thirdSteps;
    for (int seed = 0; seed < kSeeds; ++seed) {
        // Seeding SeededRandom with the loop index makes this side's random values and data the
        // same for each seed on every run.
        SeededRandom random{unsigned(seed)};
        const Srp srp = Srp::TorviVersion(n, ByteArray::fromHex("02"), &random, &sha256);
        // The data length is 1 + 3×seed, so it runs from 1 to 118 bytes over the 40 seeds.
        const ByteArray data = random.GenerateBytes(unsigned(1 + seed * 3));
        const QJsonObject first = firstSteps[seed].toObject();
        ByteArray B;
        SecureByteArray S;
        // Step2 takes Python's A and the data and fills B and S. Python then receives its own a
        // and A back, together with B and the data, so both sides derive S from the same exchange.
        srp.Step2(fromHexString(first["A"]), data, B, S);
        thirdSteps.append(QJsonObject{{"op", "srp_step3"}, {"n", hexString(n)}, {"g", "02"}, {"a", first["a"]},
                                      {"A", first["A"]}, {"B", hexString(B)}, {"data", hexString(data)}});
        // S and its SHA-256 are kept per seed, because srp and random go out of scope before the
        // answers arrive.
        ours.emplace_back(S, Sha256::Hash(S));
    }
    const QJsonArray answers = askPython(thirdSteps);
    ASSERT_EQ(kSeeds, answers.size());
    for (int seed = 0; seed < kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        const QJsonObject answer = answers[seed].toObject();
        ASSERT_FALSE(answer.contains("error")) << answer["error"].toString().toStdString();
        EXPECT_EQ(answer["S"].toString(), hexString(ours[size_t(seed)].first));
        // The session key the protocol keeps: SHA-256 of S's bytes in two's-complement form.
        EXPECT_EQ(answer["key"].toString(), hexString(ours[size_t(seed)].second));
    }
}

} // namespace
