#pragma once
// The configuration program's windows under test: a certificate store in the test's HOME filled with
// certificates made by OpenSSL, answers to the modal windows a click opens, and a pinned time zone and locale.

#include "SigninTestSupport.h"
#include "certificates/CertificateHandler.h"
#include "config/fileconfiguration.h"
#include "TestCertificates.h"

#include <QDir>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace kelvotest {

// Dates in these tests are read in a zone one hour east of UTC (no summer time) with Danish formats.
// Call before the application object exists; the suites do it from their static initialisation.
void pinTimeZoneAndLocale();

// A modal window the script met: its kind, title and text (message boxes) as the user saw them.
struct SeenWindow {
    QString className;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers, in order, each modal window that opens while the script lives (windows visible at its start are
// left alone): every answer gets the window and must close it. A window beyond the answers, or one that its
// answer left open, counts as a failure and is closed (Escape, else close), so that no modal run waits for
// ever and the test ends by its assertions.
class ModalScript {
public:
    using Answer = std::function<void(QWidget*)>;
    explicit ModalScript(std::vector<Answer> answers);
    ~ModalScript();

    const std::vector<SeenWindow>& seen() const { return seen_; }

private:
    void poll();
    static void close(QWidget* window);

    std::vector<Answer> answers_;
    std::vector<SeenWindow> seen_;
    QTimer timer_;
};

// Answers for message boxes: press one of its standard buttons, or Escape.
ModalScript::Answer press(QMessageBox::StandardButton button);
ModalScript::Answer escape();
// Takes a picture of the modal window under the name, then runs the answer.
ModalScript::Answer shoot(const char* name, ModalScript::Answer answer);

// The store over the default configuration, under ~/.kelvo of the test's HOME, emptied for each test.
class StoreTest : public signintest::GuiTest {
protected:
    void SetUp() override;

    // Writes the certificate as a store file "<user>_<sha256>.cer"; returns its path.
    QString install(const ByteArray& der, const QString& user = QString());
    QStringList userFiles() const;

    static ByteArray certificate(testcerts::CertSpec spec);

    const QString userDir = QDir::homePath() + QStringLiteral("/.kelvo/user_certificates");
    FileConfiguration configuration;
    std::unique_ptr<CertificateHandler> store;
};

// OCES policies.
inline const char personPolicy[] = "1.2.208.169.1.1.1.1";
inline const char employeePolicy[] = "1.2.208.169.1.1.1.2";
inline const char companyPolicy[] = "1.2.208.169.1.1.1.3";

} // namespace kelvotest
