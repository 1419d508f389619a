/*
 * Shows one modal message box per call. showErrorDialog and showInfoDialog log a trace line, then
 * run builds a box on the stack, parented to the given widget, lets the static prepare fill it,
 * and blocks in exec until the user closes it. Tests can call prepare on their own box without
 * running it. The factory returns a new provider on the heap, and the caller deletes it.
 */
#include "runner/MessageBoxProviderImpl.h"

#include "logging/SimpleLogManager.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("runner/MessageBoxProviderImpl.cpp");

constexpr int kTitleMargin = 150;

// Keeps the box at least as wide as its title (plus a margin): the window manager may not show a title
// that is wider than the window.
void addTitleLengthSpacer(QMessageBox& box, const QString& title)
{
    // Example: a title 200 pixels wide in the box's font asks for a spacer 350 pixels wide.
    const int width = QFontMetrics(box.font()).horizontalAdvance(title) + kTitleMargin;
    auto* layout = qobject_cast<QGridLayout*>(box.layout());
    // If the layout is not a grid, no spacer is added and the box keeps its natural width.
    if (!layout)
        return;
    // The spacer goes in a new bottom row that spans every column, so it widens the box without
    // moving the existing widgets.
    layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), layout->rowCount(), 0, 1,
                    layout->columnCount());
}

void run(QMessageBox::Icon icon, const QString& title, const QString& text, const QString& informativeText,
         const QString& detailedText, QWidget* parent, const QString& accessibleName)
{
    QMessageBox box(parent);
    MessageBoxProviderImpl::prepare(box, icon, title, text, informativeText, detailedText, accessibleName);
    box.exec();
}

} // namespace

void MessageBoxProviderImpl::prepare(QMessageBox& box, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, const QString& informativeText,
                                     const QString& detailedText, const QString& accessibleName)
{
    box.setWindowIcon(QIcon(QStringLiteral(":/images/kelvo_icon.png")));
    box.setIcon(icon);
    box.setWindowTitle(title);
    // Plain text, so markup in a server's message shows as typed and is never interpreted.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (!informativeText.isEmpty()) {
        box.setInformativeText(informativeText);
        // The informative text is the runner's own markup, with anything from the server escaped in it: read
        // as rich text always, so that an escaped address shows as it was sent.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::RichText);
    }
    if (!detailedText.isEmpty())
        box.setDetailedText(detailedText);
    // The single button is both the default and the escape button, so Enter, Esc and the close
    // button all end the box the same way.
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setAccessibleName(accessibleName);
    ok->setAccessibleName(QStringLiteral("OK"));
    addTitleLengthSpacer(box, title);
}

void MessageBoxProviderImpl::showErrorDialog(const QString& title, const QString& text, const QString& informativeText,
                                             const QString& detailedText, QWidget* parent)
{
    logger->Trace(__LINE__, "showErrorDialog enter");
    // The accessible name reads, for example, "Fejl. Forbindelsen mislykkedes": the title, then
    // the text.
    run(QMessageBox::Warning, title, text, informativeText, detailedText, parent, title + QStringLiteral(". ") + text);
}

void MessageBoxProviderImpl::showInfoDialog(const QString& title, const QString& text, const QString& informativeText,
                                            const QString& detailedText, QWidget* parent)
{
    logger->Trace(__LINE__, "showInfoDialog enter");
    run(QMessageBox::Information, title, text, informativeText, detailedText, parent, title + QStringLiteral(".") + text);
}

MessageBoxProvider* MessageBoxProviderFactoryImpl::create()
{
    // The caller owns the new provider and must delete it.
    return new MessageBoxProviderImpl;
}
