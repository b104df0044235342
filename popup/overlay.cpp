#include "overlay.h"

#include <QWidget>

void makeOverlay(QWidget *window)
{
    // A tool tip is a window the window manager leaves alone (override-redirect
    // on X11, a topmost tool window on Windows): it is never activated, never
    // listed and never framed. Refusing focus keeps a click on it, the speaker
    // button's, from activating it where a desktop would.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus);
}
