#include "ScriptedProviders.h"

#include "protocol/ProtocolExceptions.h"

namespace scripted {

std::vector<std::string> Script::eventsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& event : events) {
        // rfind at position 0 is a starts-with test; an empty prefix matches every event.
        if (event.rfind(prefix, 0) == 0)
            found.push_back(event);
    }
    return found;
}

std::vector<QString> Script::boxTitles() const
{
    std::vector<QString> titles;
    for (const Box& box : boxes)
        titles.push_back(box.title);
    return titles;
}

namespace {

// The calls that every provider interface shares, logged under the provider's name.
template <typename Provider>
class Recorded : public Provider {
public:
    // Construction and destruction move dialogsAlive up and down, so a test can check that every
    // dialog the runner made was also deleted.
    Recorded(Script& script, std::string name) : script_(script), name_(std::move(name)) { ++script_.dialogsAlive; }
    ~Recorded() override
    {
        // A dialog deleted while still busy is itself a recorded violation.
        if (busy_)
            script_.whileBusy.push_back(name_ + ".destroyed");
        --script_.dialogsAlive;
    }

    void setError(const QString& message, const std::exception&) override { add("error:" + message.toStdString()); }
    void setUnexpectedError(const std::exception&) override { add("unexpected"); }
    void showDialog() override { add("show"); }
    void closeDialog() override { add("close"); }
    void showBusy() override
    {
        // The event is added before busy_ is set, so "busy" itself never lands in whileBusy.
        add("busy");
        busy_ = true;
    }
    void hideBusy() override
    {
        // Cleared before adding, so "idle" is not counted as happening while busy.
        busy_ = false;
        add("idle");
    }

protected:
    void add(const std::string& event)
    {
        script_.add(name_ + "." + event);
        if (busy_)
            script_.whileBusy.push_back(name_ + "." + event);
    }
    // The next sign-in of the script; the user cancels when it has run out.
    SignIn nextSignIn()
    {
        // Logged before the queue is checked, so a get that cancels still shows in the events.
        add("get");
        if (script_.signIns.empty())
            throw CancelException();
        SignIn signIn = script_.signIns.front();
        script_.signIns.pop_front();
        return signIn;
    }

    Script& script_;

private:
    std::string name_;
    bool busy_ = false;
};

class Login : public Recorded<UserIdAndPasswordProvider> {
public:
    explicit Login(Script& script) : Recorded(script, "login") {}
    void getUserIdAndPassword(QString& userId, QString& password) override
    {
        const SignIn signIn = nextSignIn();
        userId = signIn.userId;
        password = signIn.password;
    }
};

class Download : public Recorded<UserIdAndPasswordAndNewestOnlyProvider> {
public:
    explicit Download(Script& script) : Recorded(script, "download") {}
    void getUserIdAndPasswordAndNewestOnly(QString& userId, QString& password, bool& newestOnly) override
    {
        const SignIn signIn = nextSignIn();
        userId = signIn.userId;
        password = signIn.password;
        newestOnly = signIn.newestOnly;
    }
};

class Code : public Recorded<OtpProvider> {
public:
    Code(Script& script, const char* name) : Recorded(script, name) {}
    void setChallenge(const QString& cardId, const QString& keyNumber, int keysLeft) override
    {
        challenge_ = keyNumber;
        // For example cardId "C1", key "7" and 3 keys left give "otp.challenge:C1/7/3".
        add("challenge:" + cardId.toStdString() + "/" + keyNumber.toStdString() + "/" + std::to_string(keysLeft));
    }
    QString getOTP() override
    {
        add("get");
        if (script_.codes.empty())
            throw CancelException();
        // The answer sees the key number from the latest setChallenge, or an empty QString if none
        // came; the answer is consumed even when it returns std::nullopt and cancels.
        const std::optional<QString> code = script_.codes.front()(challenge_);
        script_.codes.pop_front();
        if (!code)
            throw CancelException();
        return *code;
    }

private:
    QString challenge_;
};

class RecordingBox : public MessageBoxProvider {
public:
    explicit RecordingBox(Script& script) : script_(script) {}
    void showErrorDialog(const QString& title, const QString& text, const QString& informativeText,
                         const QString& detailedText, QWidget* parent) override
    {
        record(true, title, text, informativeText, detailedText);
    }
    void showInfoDialog(const QString& title, const QString& text, const QString& informativeText,
                        const QString& detailedText, QWidget* parent) override
    {
        record(false, title, text, informativeText, detailedText);
    }

private:
    void record(bool error, const QString& title, const QString& text, const QString& informativeText,
                const QString& detailedText)
    {
        // Boxes bypass Recorded, so only the title goes into events; the full texts are kept in
        // boxes for closer checks.
        script_.add(std::string(error ? "box.error:" : "box.info:") + title.toStdString());
        script_.boxes.push_back({error, title, text, informativeText, detailedText});
    }
    Script& script_;
};

} // namespace

UserIdAndPasswordProvider* LoginFactory::create(QWidget*)
{
    return new Login(script_);
}

UserIdAndPasswordAndNewestOnlyProvider* DownloadFactory::create(QWidget*)
{
    return new Download(script_);
}

OtpProvider* OtpFactory::create(QWidget*)
{
    return new Code(script_, "otp");
}

OtpProvider* OtpFactory::create(const QString& text, LongTermProtocol&, QWidget*)
{
    // Only the text is kept; the protocol argument is ignored, and the dialog logs under "ivr."
    // rather than "otp.".
    script_.ivrText = text;
    return new Code(script_, "ivr");
}

MessageBoxProvider* BoxFactory::create()
{
    return new RecordingBox(script_);
}

} // namespace scripted
