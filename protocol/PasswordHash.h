#pragma once
// The credential hash: what the client feeds into the first SRP exchange and seals into the sole-control
// block in place of the user's secret, which never leaves the client. The server computes the same value,
// so its form (lengths, encodings, upper-casing per UTF-16 code unit) is fixed by the server.

#include "cpp_modules/SecureByteArray.h"

#include <QString>

// The kind of secret; the value is sent to the server.
enum CredentialType {
    CREDENTIAL_TYPE_PASSWORD = 1,
    CREDENTIAL_TYPE_PIN = 2,
};

class PasswordHash {
public:
    // The canonical user id that went into the hash.
    QString userId;
    // K || SHA-256(message), 33 bytes (for ForPasswordChange, the blob described there).
    SecureByteArray hash;
    CredentialType type = CREDENTIAL_TYPE_PASSWORD;

    // The hash over the strings as passed:
    //   K || SHA-256(K || LE32 units(userId) || UTF-8(userId) || LE32 units(secret) || UTF-16LE(secret)),
    // where units counts UTF-16 code units (for the id, too, although its bytes follow in UTF-8).
    static PasswordHash Calculate(CredentialType type, char kind, QString const& userId, QString const& secret);

    // Tells the kind of user id and secret apart and calls the matching factory below. Throws invalidUserName
    // for an alias with a refused character.
    static PasswordHash FromUserInput(QString const& userId, QString const& secret);

    static PasswordHash FromKelvoIdAndPassword(QString const& userId, QString const& secret);
    static PasswordHash FromKelvoIdAndPin(QString const& userId, QString const& secret);
    static PasswordHash FromCprAndPassword(QString const& userId, QString const& secret);
    static PasswordHash FromCprAndPin(QString const& userId, QString const& secret);
    static PasswordHash FromAliasAndPassword(QString const& userId, QString const& secret);
    static PasswordHash FromAliasAndPin(QString const& userId, QString const& secret);
    // The user's own password bound to the personal identifier of the stage-3 answer.
    static PasswordHash FromPidAndPasswordSoleControl(QString const& pid, QString const& secret);
    static PasswordHash FromPidAndPassword(QString const& pid, QString const& secret);

    // For the account-activation stage: five hashes and the alias, each hash as BE32 33 || its 33 bytes, in the
    // order CPR, Kelvo number, alias, PID with pidPassword, PID with password, then BE32 units(alias) ||
    // UTF-8(alias). The fourth argument is not read.
    static PasswordHash ForPasswordChange(QString const& cpr, QString const& kelvoId, QString const& pid,
                                          QString const& unused, QString const& alias, QString const& pidPassword,
                                          QString const& password);

    // Nine decimal digits (Unicode category Nd), with any number of blanks, tabs and '-' anywhere.
    static bool IsKelvoId(QString const& text);
    // Ten characters: nine decimal digits and a digit, letter or number; blanks and tabs anywhere, and one '-'
    // after the sixth.
    static bool IsCpr(QString const& text);
    // Exactly six decimal digits, nothing trimmed.
    static bool IsPin(QString const& text);

    static QString CanonicalizeKelvoId(QString const& text);
    static QString CanonicalizeCpr(QString const& text);
    // validateUserName on the text as typed, then trimmed and upper-cased.
    static QString CanonicalizeAlias(QString const& text);
    // Each UTF-16 code unit by its own simple upper-case mapping; nothing removed, lengths kept.
    static QString CanonicalizePassword(QString const& text);
};
