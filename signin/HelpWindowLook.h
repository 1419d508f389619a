#pragma once

#include <initializer_list>

class QWidget;
class Torvi_Window;

// The look every help window shares: fixed at its form's size, the header in the bold house font, the lines
// in the house font, and the house gradient on coloredFrame over the window's height.
void finishHelpWindow(Torvi_Window* window, QWidget* coloredFrame, QWidget* header,
                      std::initializer_list<QWidget*> lines);
