/*
 * Implements the shared window base: the constructor forces top-level window flags, the static
 * helpers restyle any widget, and the instance helpers switch the busy state, raise the window and
 * send focus events to assistive technology.
 */
#include "signin/Torvi_Window.h"

#include "signin/ui_Torvi_Window.h"

#include <QAccessible>
#include <QLinearGradient>

Torvi_Window::Torvi_Window(QWidget* parent)
    : QDialog(parent, Qt::WindowFlags())
    , ui(new Ui_Torvi_Window)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window);
}

Torvi_Window::~Torvi_Window()
{
    delete ui;
}

void Torvi_Window::setTorviFont(QWidget* widget)
{
    QFont font = widget->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setFamily(QStringLiteral("Arial"));
    widget->setFont(font);
}

void Torvi_Window::setTorviFontBold(QWidget* widget)
{
    // Bold starts from the house font, so the family and size are those of setTorviFont and only
    // the weight changes.
    setTorviFont(widget);
    QFont font = widget->font();
    font.setWeight(QFont::Bold);
    widget->setFont(font);
}

void Torvi_Window::addTorviRedLine(QWidget* widget)
{
    widget->setStyleSheet(QStringLiteral("border: 2px solid rgb(254,0,0);"));
}

void Torvi_Window::removeTorviRedLine(QWidget* widget)
{
    widget->setStyleSheet(QString());
}

QString Torvi_Window::errorTextStyle()
{
    return QStringLiteral("color: rgb(254,0,0);");
}

QPalette Torvi_Window::getGradientPalette(int height)
{
    QPalette palette;
    // A vertical gradient from y 0 to height; the start colour's alpha of 25 out of 255 keeps the
    // blue faint.
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, QColor(1, 152, 225, 25));
    // The end colour is a fresh palette's window colour, the application default, so the bottom
    // meets the plain background.
    gradient.setColorAt(1, palette.color(QPalette::Window));
    palette.setBrush(QPalette::Window, QBrush(gradient));
    return palette;
}

void Torvi_Window::paintGradient(QWidget* coloredFrame, int height)
{
    coloredFrame->setPalette(getGradientPalette(height));
    // Without this a child widget doesn't paint its palette's Window brush, and the gradient stays
    // invisible.
    coloredFrame->setAutoFillBackground(true);
}

void Torvi_Window::showBusyImpl()
{
    setCursor(Qt::WaitCursor);
    setEnabled(false);
    // repaint draws at once, so the busy look shows even when the caller then blocks without
    // returning to the event loop, as during a server call.
    repaint();
}

void Torvi_Window::hideBusyImpl()
{
    unsetCursor();
    setEnabled(true);
    repaint();
}

void Torvi_Window::setFixedSize(int width, int height)
{
    setFixedWidth(width);
    setFixedHeight(height);
}

void Torvi_Window::bringToFront()
{
    setVisible(true);
    raise();
}

void Torvi_Window::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}

void Torvi_Window::makeTopLevelWindow()
{
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
}

void Torvi_Window::announceFocus(QWidget* widget)
{
    QAccessibleEvent windowFocus(this, QAccessible::Focus);
    QAccessible::updateAccessibility(&windowFocus);
    QAccessibleEvent widgetFocus(widget, QAccessible::Focus);
    QAccessible::updateAccessibility(&widgetFocus);
}
