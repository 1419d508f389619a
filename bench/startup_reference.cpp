// The start benchmark's reference: the least a Qt Widgets program does to show a window, here the same box
// that KelvoPerformRsa shows when started without arguments.
#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Forkert brug af Program"),
                    QStringLiteral("KelvoPerformRsa, hjælpeprogrammet der udfører én RSA-operation med din Kelvo-nøgle "
                                   "for Kelvo PKCS#11-modulet.\nDette program bør ikke kaldes direkte.\n"),
                    QMessageBox::Cancel);
    return box.exec();
}
