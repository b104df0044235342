#include "focus.h"

#include "errortrap.h"

namespace platform::x11 {

Focus::Focus(Display *display)
    : m_display(display),
      m_root(DefaultRootWindow(display)),
      m_activeWindow(XInternAtom(display, "_NET_ACTIVE_WINDOW", False))
{
}

bool Focus::activate(Window window)
{
    m_lastActivated = window;
    ErrorTrap trap(m_display);
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    // Without a window manager nobody selects this on the root, and the
    // message goes nowhere. Source 2: on the user's behalf, which focus
    // stealing prevention lets through.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = m_activeWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return trap.sync() == 0;
}

Window Focus::keyboardTarget() const
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == PointerRoot) {
        Window root = None;
        int rootX = 0;
        int rootY = 0;
        int x = 0;
        int y = 0;
        unsigned mask = 0;
        focus = None;
        XQueryPointer(m_display, m_root, &root, &focus, &rootX, &rootY, &x, &y, &mask);
    }
    return focus;
}

} // namespace platform::x11
