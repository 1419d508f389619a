#pragma once

#include "cpp_modules/ByteArray.h"

#include <QDialog>

class Ui_DialogShowCertificateDetailsLinux;

// One certificate's subject and issuer names, serial number, e-mail address, validity and fingerprints, in
// English and without the house frame. Filled once when it is built; Close ends a modal run with result 0.
class DialogShowCertificateDetailsLinux : public QDialog {
    Q_OBJECT
public:
    // Parses der; a certificate the parser refuses leaves the constructor with the parser's exception.
    DialogShowCertificateDetailsLinux(const ByteArray_constSlice& der, QWidget* parent = nullptr);
    ~DialogShowCertificateDetailsLinux() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_DialogShowCertificateDetailsLinux* ui;
};
