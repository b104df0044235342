#pragma once

// Include the X11 headers of this folder after any Qt header: Xlib's macros
// (None, Bool, KeyPress...) clash with Qt names.

#include <X11/Xlib.h>

namespace platform::x11 {

// Catches the X errors of one display from construction to sync(). Xlib has a
// single process-wide error handler (Qt installs one that ignores everything),
// so errors of other displays go on to the handler that was there before.
// GUI thread only.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display *display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

    // Waits for the server to handle every request sent so far; the first
    // error code caught, or 0.
    int sync();

private:
    static int handle(Display *display, XErrorEvent *error);

    Display *m_display;
    int m_error = 0;
    ErrorTrap *m_outer;
    int (*m_previous)(Display *, XErrorEvent *);
};

} // namespace platform::x11
