#pragma once

// Include after any Qt header (see errortrap.h).

#include <QByteArray>

#include <X11/Xlib.h>

namespace platform::x11 {

class WindowTree;

// Whether the window is, or belongs to, a terminal emulator's window; `name`
// gets the WM_CLASS class name found. A synthetic Ctrl+C there interrupts the
// program running in the terminal; terminals publish their selection as
// PRIMARY, which the copy message reads instead.
bool isTerminalWindow(const WindowTree &tree, Window window, QByteArray *name);

} // namespace platform::x11
