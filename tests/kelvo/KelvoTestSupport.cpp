/*
 * Implements the helpers shared by the certificate-window tests: it pins the zone and locale
 * through the environment, runs a ModalScript, supplies answer factories for message boxes and
 * manages StoreTest's store directory. A ModalScript polls every 10 ms for the active modal window
 * and hands each new one to the next scripted answer. Each window it meets gets a dynamic
 * property, so no window is answered twice, and windows already visible when the script starts get
 * the property at once. StoreTest::SetUp must run before install, because it empties ~/.kelvo and
 * recreates the user directory that install writes into.
 */
#include "KelvoTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <openssl/sha.h>

#include <cstdlib>
#include <ctime>

namespace kelvotest {

void pinTimeZoneAndLocale()
{
    // "KLV-1" is a POSIX zone named KLV whose offset of -1 puts local time one hour ahead of UTC,
    // with no summer-time part; tzset makes the C library read the new TZ.
    setenv("TZ", "KLV-1", 1);
    tzset();
    setenv("LC_ALL", "da_DK.UTF-8", 1);
    setenv("LANG", "da_DK.UTF-8", 1);
}

ModalScript::ModalScript(std::vector<Answer> answers)
    : answers_(std::move(answers))
{
    // Marking the windows open now, such as the window under test, keeps the poll from taking them
    // for modal windows that a later click opened.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->setProperty("kelvotest.seen", true);
    // The timer fires in whatever event loop is running, including the nested loop of a modal exec
    // started by a click, which is how an answer reaches a window that blocks the caller.
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(10);
}

ModalScript::~ModalScript()
{
    timer_.stop();
    // Extra windows have already failed in poll, so this catches the opposite case: a scripted
    // answer that no window ever used.
    EXPECT_EQ(seen_.size(), answers_.size()) << "modal windows met, answers given";
}

void ModalScript::poll()
{
    QWidget* window = QApplication::activeModalWidget();
    // The property is set before the answer runs, so a timer tick that lands inside the answer's
    // own event processing does not answer the same window again.
    if (!window || !window->isVisible() || window->property("kelvotest.seen").toBool())
        return;
    window->setProperty("kelvotest.seen", true);
    SeenWindow seen;
    seen.className = QString::fromLatin1(window->metaObject()->className());
    seen.title = window->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        seen.text = box->text();
        seen.icon = box->icon();
    }
    // The count of windows seen so far picks the answer: the first window gets answers_[0], the
    // second answers_[1].
    const size_t index = seen_.size();
    seen_.push_back(seen);
    if (index < answers_.size()) {
        answers_[index](window);
        // An answer that does not fit the window (a button the box does not have) leaves it open, and its
        // modal run would wait for ever: it fails, and the window goes.
        if (window->isVisible()) {
            ADD_FAILURE() << "the answer left the modal window open: " << seen.title.toStdString() << " / "
                          << seen.text.toStdString();
            close(window);
        }
    } else {
        ADD_FAILURE() << "unexpected modal window: " << seen.title.toStdString() << " / " << seen.text.toStdString();
        close(window);
    }
}

void ModalScript::close(QWidget* window)
{
    // Escape ends a dialog or message box as rejected; close is the fallback for a window that
    // ignores it.
    QTest::keyClick(window, Qt::Key_Escape);
    if (window->isVisible())
        window->close();
}

ModalScript::Answer press(QMessageBox::StandardButton button)
{
    return [button](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        // In this void lambda the ASSERT only returns from the answer, so the box stays open and
        // poll then reports it and closes it.
        ASSERT_NE(box, nullptr);
        QAbstractButton* pressed = box->button(button);
        ASSERT_NE(pressed, nullptr) << "button " << int(button);
        pressed->click();
    };
}

ModalScript::Answer escape()
{
    return [](QWidget* window) { QTest::keyClick(window, Qt::Key_Escape); };
}

ModalScript::Answer shoot(const char* name, ModalScript::Answer answer)
{
    return [name, answer](QWidget* window) {
        signintest::screenshot(window, name);
        answer(window);
    };
}

void StoreTest::SetUp()
{
    QDir(QDir::homePath() + QStringLiteral("/.kelvo")).removeRecursively();
    QDir().mkpath(userDir);
    store.reset(CertificateHandler::Instance(&configuration));
}

QString StoreTest::install(const ByteArray& der, const QString& user)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der.data(), der.size(), digest);
    // Hex of the 32-byte digest, 64 characters, so the same DER always gets the same file name.
    const QString hash = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
    // An empty user gives "_<hash>.cer"; the user "kopi" gives "kopi_<hash>.cer", so one
    // certificate can sit in two files.
    const QString path = userDir + QStringLiteral("/%1_%2.cer").arg(user, hash);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(reinterpret_cast<const char*>(der.data()), qint64(der.size()));
    return path;
}

QStringList StoreTest::userFiles() const
{
    // Only file names, sorted, so tests can compare the result with an exact list.
    return QDir(userDir).entryList(QDir::Files, QDir::Name);
}

ByteArray StoreTest::certificate(testcerts::CertSpec spec)
{
    // One key for every certificate keeps the suites fast; nothing here looks at the key.
    static const testcerts::Key key = testcerts::rsaKey();
    if (!spec.key)
        spec.key = key;
    return testcerts::makeCertificate(spec);
}

} // namespace kelvotest
