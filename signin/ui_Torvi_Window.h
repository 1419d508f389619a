/*
 * Gives the sign-in window its white palette, icon, size and logo strip, and holds the torviform
 * helpers that the help forms also use. setupUi names and sizes the window and applies the look.
 * It then places bgLogo as a 19-pixel strip across the top, with lbLogo inside it and bgWidget
 * below it.
 */
#pragma once
// The frame form: palette, icon and title of the window, and the logo strip.

#include <QColor>
#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

namespace torviform {

// White Base and Window in the active, inactive and disabled groups; the window icon.
inline void applyFrameLook(QDialog* window)
{
    // Starting from the window's own palette keeps every role other than Base and Window. Setting
    // all three groups keeps the background white when the window is inactive or disabled.
    QPalette palette = window->palette();
    QBrush const white(QColor(255, 255, 255, 255), Qt::SolidPattern);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, white);
        palette.setBrush(group, QPalette::Window, white);
    }
    window->setPalette(palette);
    QIcon icon;
    icon.addFile(QStringLiteral(":/images/kelvo_icon.png"), QSize(), QIcon::Normal, QIcon::Off);
    window->setWindowIcon(icon);
}

inline void nameWindow(QWidget* window, char const* name)
{
    // An object name that is already set is kept, so a window named by its creator does not get
    // the form's name.
    if (window->objectName().isEmpty())
        window->setObjectName(QString::fromLatin1(name));
}

// A widget created with its object name and geometry.
template <typename T, typename Parent>
T* make(Parent* parent, char const* name)
{
    // The parent owns the widget through Qt's parent tree; callers keep only a raw pointer.
    T* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace torviform

class Ui_Torvi_Window {
public:
    QWidget* bgWidget;
    QWidget* bgLogo;
    QLabel* lbLogo;

    void setupUi(QDialog* window)
    {
        torviform::nameWindow(window, "Torvi_Window");
        window->resize(512, 532);
        torviform::applyFrameLook(window);
        window->setAccessibleName(QString());
        window->setAccessibleDescription(QString());
        bgWidget = torviform::make<QWidget>(window, "bgWidget");
        // bgWidget starts at y 20, one row below the 19-pixel bgLogo strip.
        bgWidget->setGeometry(0, 20, 511, 530);
        bgLogo = torviform::make<QWidget>(window, "bgLogo");
        bgLogo->setGeometry(0, 0, 511, 19);
        lbLogo = torviform::make<QLabel>(bgLogo, "lbLogo");
        lbLogo->setGeometry(10, 5, 80, 20);
        lbLogo->setPixmap(QPixmap(QStringLiteral(":/images/kelvo_logo.png")));
        retranslateUi(window);
    }

    void retranslateUi(QDialog* window)
    {
        window->setWindowTitle(QCoreApplication::translate("Torvi_Window", "Dialog"));
    }
};
