#pragma once
// Providers that answer from a script the way a user would, and a message box that only records. Everything
// the runner does with them lands, in order, in one shared list of events, so a test can read the whole
// conversation: "login.show", "login.get", "login.busy", "login.idle", "login.error:<text>",
// "login.unexpected", "login.close" (likewise "download." and "otp."), "otp.challenge:<card>/<key>/<left>",
// "box.error:<title>" and "box.info:<title>".

#include "runner/MessageBoxProvider.h"
#include "runner/ProviderFactories.h"
#include "signin/OtpProvider.h"
#include "signin/UserIdAndPasswordAndNewestOnlyProvider.h"
#include "signin/UserIdAndPasswordProvider.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scripted {

struct Box {
    bool error;
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;
};

// What the scripted user answers to each get, in order; when the script runs out the user cancels.
struct SignIn {
    QString userId;
    QString password;
    bool newestOnly = false;
};
// Given the challenge shown, the code to type; std::nullopt cancels.
using CodeAnswer = std::function<std::optional<QString>(const QString& challenge)>;

struct Script {
    std::deque<SignIn> signIns;
    std::deque<CodeAnswer> codes;
    std::vector<std::string> events;
    // What a dialog was asked or told while it was busy (disabled, with the wait cursor), and a dialog
    // destroyed busy: none of it may happen.
    std::vector<std::string> whileBusy;
    std::vector<Box> boxes;
    int dialogsAlive = 0;
    // What the telephone-code dialog was made with.
    QString ivrText;

    void add(const std::string& event) { events.push_back(event); }
    std::vector<std::string> eventsStartingWith(const std::string& prefix) const;
    std::vector<QString> boxTitles() const;
};

class LoginFactory : public UserIdAndPasswordProviderFactory {
public:
    explicit LoginFactory(Script& script) : script_(script) {}
    UserIdAndPasswordProvider* create(QWidget* parent) override;

private:
    Script& script_;
};

class DownloadFactory : public UserIdAndPasswordAndNewestOnlyProviderFactory {
public:
    explicit DownloadFactory(Script& script) : script_(script) {}
    UserIdAndPasswordAndNewestOnlyProvider* create(QWidget* parent) override;

private:
    Script& script_;
};

// Both code dialogs answer from the same script; the telephone one is "ivr." in the events.
class OtpFactory : public OtpProviderFactory {
public:
    explicit OtpFactory(Script& script) : script_(script) {}
    OtpProvider* create(QWidget* parent) override;
    OtpProvider* create(const QString& text, LongTermProtocol& protocol, QWidget* parent) override;

private:
    Script& script_;
};

class BoxFactory : public MessageBoxProviderFactory {
public:
    explicit BoxFactory(Script& script) : script_(script) {}
    MessageBoxProvider* create() override;

private:
    Script& script_;
};

} // namespace scripted
