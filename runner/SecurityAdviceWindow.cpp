/*
 * Builds the advice dialog over the active window and reads its checkbox once showDialog returns.
 */
#include "runner/SecurityAdviceWindow.h"

#include "signin/DialogGoodAdvice.h"

#include <QApplication>

bool showSecurityAdviceWindow(int index)
{
    DialogGoodAdvice advice(index, QApplication::activeWindow());
    advice.showDialog();
    return advice.isNoMoreAdviceCheckBoxChecked();
}
