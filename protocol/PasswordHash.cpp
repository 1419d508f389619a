/*
 * Derives credential hashes from a user id and a secret. The factories canonicalise the id
 * according to its kind and upper-case password secrets through withPassword. They all end in
 * Calculate, which hashes kind, id and secret into a SHA-256 digest with the kind in front.
 * FromUserInput picks the factory with IsPin, IsKelvoId and IsCpr, and ForPasswordChange joins
 * five such hashes and the alias into one blob. The upper-cased copy of a password is wiped once
 * it has been hashed.
 */
#include "protocol/PasswordHash.h"

#include "crypto/constant_time.h"
#include "crypto/hashers/Sha256.h"
#include "logging/SimpleLogManager.h"
#include "protocol/ValidateUserName.h"

#include <QByteArray>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/PasswordHash.cpp");

constexpr char kKindKelvoId = 'D';
constexpr char kKindCpr = 'C';
constexpr char kKindAlias = 'A';
constexpr char kKindPidSoleControl = 'S';

bool isBlank(QChar unit)
{
    // Only space and tab count as blank; any other whitespace makes IsKelvoId and IsCpr refuse the
    // text.
    return unit == QLatin1Char(' ') || unit == QLatin1Char('\t');
}

ByteArray_constSlice bytesOf(QByteArray const& bytes)
{
    return ByteArray_constSlice(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
}

// Hashes password-derived canonical secrets; the copy made here is wiped by the caller's scope.
PasswordHash withPassword(char kind, QString const& userId, QString const& secret)
{
    QString canonical = PasswordHash::CanonicalizePassword(secret);
    PasswordHash result = PasswordHash::Calculate(CREDENTIAL_TYPE_PASSWORD, kind, userId, canonical);
    ct::wipe(canonical);
    return result;
}

void appendLengthPrefixed(ByteArray& blob, ByteArray_constSlice const& hash)
{
    // A BE32 length in front of each hash (33 for the hashes built here) keeps the parts of the
    // blob apart.
    blob.appendNetworkInt(hash.size());
    blob.append(hash.begin(), hash.end());
}

} // namespace

PasswordHash PasswordHash::Calculate(CredentialType type, char kind, QString const& userId, QString const& secret)
{
    QByteArray const userIdUtf8 = userId.toUtf8();
    SecureByteArray secretUtf16;
    secretUtf16.reserve(size_t(secret.size()) * 2);
    // Each code unit is written low byte first, so 'A' becomes 41 00 and a surrogate pair becomes
    // four bytes.
    for (QChar const unit : secret) {
        secretUtf16.push_back(static_cast<unsigned char>(unit.unicode() & 0xFF));
        secretUtf16.push_back(static_cast<unsigned char>(unit.unicode() >> 8));
    }

    Sha256 hasher;
    hasher.ProcessByte(static_cast<unsigned char>(kind));
    // The id's count is in UTF-16 code units, not UTF-8 bytes: for nine ASCII digits both are 9,
    // but a non-ASCII alias gives a count smaller than the number of bytes that follow.
    hasher.ProcessLendianInt(uint32_t(userId.size()));
    hasher.Process(bytesOf(userIdUtf8));
    hasher.ProcessLendianInt(uint32_t(secret.size()));
    hasher.Process(secretUtf16);
    SecureByteArray const digest = hasher.GetResult();

    PasswordHash result;
    result.userId = userId;
    result.type = type;
    result.hash.reserve(1 + digest.size());
    // The kind byte appears again in front of the digest, which gives the 33 bytes the header
    // describes.
    result.hash.push_back(static_cast<unsigned char>(kind));
    result.hash.append(digest.begin(), digest.end());
    return result;
}

PasswordHash PasswordHash::FromUserInput(QString const& userId, QString const& secret)
{
    // The secret is classified on its own, apart from the id. The id is then tried as a Kelvo
    // number, then as a CPR number, and anything else is an alias: '123456789' is a Kelvo number
    // and '010203-1234' a CPR number.
    bool const pin = IsPin(secret);
    if (IsKelvoId(userId)) {
        logger->Trace(__LINE__, pin ? "Detected Kelvo+PIN" : "Detected Kelvo+Password");
        return pin ? FromKelvoIdAndPin(userId, secret) : FromKelvoIdAndPassword(userId, secret);
    }
    if (IsCpr(userId)) {
        logger->Trace(__LINE__, pin ? "Detected CPR+PIN" : "Detected CPR+Password");
        return pin ? FromCprAndPin(userId, secret) : FromCprAndPassword(userId, secret);
    }
    logger->Trace(__LINE__, pin ? "Detected Alias+PIN" : "Detected Alias+Password");
    return pin ? FromAliasAndPin(userId, secret) : FromAliasAndPassword(userId, secret);
}

PasswordHash PasswordHash::FromKelvoIdAndPassword(QString const& userId, QString const& secret)
{
    return withPassword(kKindKelvoId, CanonicalizeKelvoId(userId), secret);
}

PasswordHash PasswordHash::FromKelvoIdAndPin(QString const& userId, QString const& secret)
{
    // A PIN secret goes to Calculate unchanged, since six digits have no case to fold.
    return Calculate(CREDENTIAL_TYPE_PIN, kKindKelvoId, CanonicalizeKelvoId(userId), secret);
}

PasswordHash PasswordHash::FromCprAndPassword(QString const& userId, QString const& secret)
{
    return withPassword(kKindCpr, CanonicalizeCpr(userId), secret);
}

PasswordHash PasswordHash::FromCprAndPin(QString const& userId, QString const& secret)
{
    return Calculate(CREDENTIAL_TYPE_PIN, kKindCpr, CanonicalizeCpr(userId), secret);
}

PasswordHash PasswordHash::FromAliasAndPassword(QString const& userId, QString const& secret)
{
    return withPassword(kKindAlias, CanonicalizeAlias(userId), secret);
}

PasswordHash PasswordHash::FromAliasAndPin(QString const& userId, QString const& secret)
{
    return Calculate(CREDENTIAL_TYPE_PIN, kKindAlias, CanonicalizeAlias(userId), secret);
}

PasswordHash PasswordHash::FromPidAndPasswordSoleControl(QString const& pid, QString const& secret)
{
    return withPassword(kKindPidSoleControl, pid, secret);
}

PasswordHash PasswordHash::FromPidAndPassword(QString const& pid, QString const& secret)
{
    // Unlike the sole-control variant, this one hashes under the alias kind, and the pid is used
    // as given, without canonicalisation.
    return withPassword(kKindAlias, pid, secret);
}

PasswordHash PasswordHash::ForPasswordChange(QString const& cpr, QString const& kelvoId, QString const& pid,
                                             QString const& /*unused*/, QString const& alias,
                                             QString const& pidPassword, QString const& password)
{
    PasswordHash const cprHash = FromCprAndPassword(cpr, password);
    PasswordHash const kelvoHash = FromKelvoIdAndPassword(kelvoId, password);
    PasswordHash const pidOldHash = FromPidAndPasswordSoleControl(pid, pidPassword);
    PasswordHash const pidNewHash = FromPidAndPasswordSoleControl(pid, password);
    PasswordHash const aliasHash = FromAliasAndPassword(alias, password);

    PasswordHash result;
    result.userId = pid;
    result.type = CREDENTIAL_TYPE_PASSWORD;
    // The order in the blob is CPR, Kelvo, alias, then the old and new PID hashes, which differs
    // from the order in which they are computed.
    for (PasswordHash const* part : {&cprHash, &kelvoHash, &aliasHash, &pidOldHash, &pidNewHash})
        appendLengthPrefixed(result.hash, part->hash);
    // The trailing alias is the one passed in, not canonicalised, and its length prefix counts
    // UTF-16 code units.
    result.hash.appendNetworkInt(uint32_t(alias.size()));
    appendQStringAsUtf8(result.hash, alias);
    return result;
}

bool PasswordHash::IsKelvoId(QString const& text)
{
    if (text.isEmpty())
        return false;
    int digits = 0;
    for (QChar const unit : text) {
        if (unit.isDigit())
            ++digits;
        else if (!isBlank(unit) && unit != QLatin1Char('-'))
            return false;
    }
    // Any number of blanks and dashes is accepted: '123-456 789' passes, while ten digits fail.
    return digits == 9;
}

bool PasswordHash::IsCpr(QString const& text)
{
    if (text.isEmpty())
        return false;
    int accepted = 0;
    bool dashTaken = false;
    for (QChar const unit : text) {
        if (isBlank(unit))
            continue;
        // A single '-' is allowed only after exactly six accepted characters; a second one, or one
        // anywhere else, fails the checks below. '010203-1234' ends with ten accepted.
        if (accepted == 6 && unit == QLatin1Char('-') && !dashTaken) {
            dashTaken = true;
            continue;
        }
        if (accepted <= 8 && !unit.isDigit())
            return false;
        // Only the tenth character may be a letter or other number.
        if (accepted == 9 && !unit.isDigit() && !unit.isLetterOrNumber())
            return false;
        if (accepted >= 10)
            return false;
        ++accepted;
    }
    return accepted == 10;
}

bool PasswordHash::IsPin(QString const& text)
{
    if (text.size() != 6)
        return false;
    for (QChar const unit : text) {
        if (!unit.isDigit())
            return false;
    }
    return true;
}

QString PasswordHash::CanonicalizeKelvoId(QString const& text)
{
    QString result;
    for (QChar const unit : text) {
        if (unit.isDigit())
            result.append(unit);
    }
    return result;
}

QString PasswordHash::CanonicalizeCpr(QString const& text)
{
    QString result;
    for (QChar const unit : text) {
        // Blanks and '-' are dropped, and a letter in the tenth place is kept as typed, without
        // upper-casing.
        if (unit.isDigit() || unit.isLetterOrNumber())
            result.append(unit);
    }
    return result;
}

QString PasswordHash::CanonicalizeAlias(QString const& text)
{
    validateUserName(text);
    return text.trimmed().toUpper();
}

QString PasswordHash::CanonicalizePassword(QString const& text)
{
    // QChar::toUpper is the simple one-to-one mapping of a single code unit: a surrogate stays as it is and
    // the length never changes. The server computes the same; QString::toUpper (full mapping) would not.
    QString result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = text[i].toUpper();
    return result;
}
