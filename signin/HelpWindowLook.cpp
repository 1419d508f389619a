/*
 * Gives a help window the shared look; the gradient's span is taken from the window's height once
 * that size is fixed.
 */
#include "signin/HelpWindowLook.h"

#include "signin/Torvi_Window.h"

void finishHelpWindow(Torvi_Window* window, QWidget* coloredFrame, QWidget* header,
                      std::initializer_list<QWidget*> lines)
{
    window->setFixedSize(window->width(), window->height());
    Torvi_Window::setTorviFontBold(header);
    for (QWidget* line : lines)
        Torvi_Window::setTorviFont(line);
    Torvi_Window::paintGradient(coloredFrame, window->height());
}
