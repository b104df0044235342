#pragma once

#include <X11/Xlib.h>

namespace platform::x11 {

// The input focus on the back end's own connection.
class Focus
{
public:
    explicit Focus(Display *display);

    // Gives the window the input focus and asks a window manager, where one
    // runs, to activate it. False when the server refused.
    bool activate(Window window);
    // The window last activated, or None.
    Window lastActivated() const { return m_lastActivated; }
    // Where keys go now: the focus window, or with PointerRoot focus the
    // window under the pointer.
    Window keyboardTarget() const;

private:
    Display *m_display;
    Window m_root;
    Atom m_activeWindow;
    Window m_lastActivated = None;
};

} // namespace platform::x11
