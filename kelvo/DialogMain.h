#pragma once

#include "signin/Torvi_Dialog.h"

class Services;
class Ui_DialogMain;

// The configuration program's main window: show the installed certificates, download certificates, quit.
// Keeps no state between clicks; every show re-reads the store. No exception of its slots leaves them.
class DialogMain : public Torvi_Dialog {
    Q_OBJECT
public:
    // services: not owned; must outlive the window.
    explicit DialogMain(Services* services, QWidget* parent = nullptr);
    ~DialogMain() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pbGetServerCertificate_clicked();
    void on_pbShowClientCertificates_clicked();
    void on_pbQuit_clicked();

private:
    void showClientCertificates();
    // Runs the action; a cancel ends quietly, any other failure is logged and shown in a box.
    template <typename Action>
    void reportingFailures(Action action);

    Ui_DialogMain* ui;
    Services* services;
};
