#pragma once

#include "cpp_modules/ByteArray.h"

#include <QFile>

// The security-advice counter of one user certificate: a one-byte file beside the user certificates,
// "<certificate hash in lower-case hex>-sac.bin", holding how many of the five advice windows were shown.
// The certificate download creates it with 0; each RSA operation takes the next index and advances it; after
// the fifth, or when the user asks for no more advice, the file goes. No file means no advice is due.
// The two programs share the file without a lock: the last write wins.
class SecurityAdviceHandler {
public:
    // Names the file from the INI settings; opens nothing. The hash is copied (callers pass temporaries).
    explicit SecurityAdviceHandler(const ByteArray& certificateHash);
    virtual ~SecurityAdviceHandler() = default;
    SecurityAdviceHandler(const SecurityAdviceHandler&) = delete;
    SecurityAdviceHandler& operator=(const SecurityAdviceHandler&) = delete;

    // Creates the file with 0, or resets an existing one to 0.
    virtual void createSecurityAdviceFile();
    // Removes the file if there is one; a failed removal is not reported.
    virtual void removeSecurityAdviceFile();
    // The advice to show now, 0 to 4, advancing the counter; -1 when no file exists or all five were shown
    // (the file is then removed). A counter that cannot be written throws before an index is returned.
    virtual int getNextSecurityAdviceIndex();

    // The first byte of the file; 0 for an empty file or one that cannot be opened.
    unsigned char readCurrentSecurityAdviceCounter();
    // Replaces the whole file by the one byte, through a temporary file renamed into place;
    // std::runtime_error when the file cannot be written.
    void setSecurityAdviceCounter(unsigned char counter);

    QString fileName() const { return file_.fileName(); }

private:
    QString hashHex() const;

    const ByteArray certificateHash_;
    QFile file_;
};

// Makes the counter of one certificate; the caller owns it.
class SecurityAdviceHandlerFactory {
public:
    virtual ~SecurityAdviceHandlerFactory() = default;
    virtual SecurityAdviceHandler* create(const ByteArray& certificateHash);
};
