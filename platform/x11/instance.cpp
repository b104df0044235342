#include "instance.h"

#include "servertime.h"

namespace platform::x11 {

InstanceClaim::InstanceClaim(Display *display)
    : m_display(display), m_selection(XInternAtom(display, "_DRAGDICT", False))
{
}

InstanceClaim::~InstanceClaim()
{
    if (m_window != None) {
        XDestroyWindow(m_display, m_window);
        XFlush(m_display);
    }
}

bool InstanceClaim::take()
{
    if (m_window != None)
        return true;
    const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(m_display, window, PropertyChangeMask);
    const Time now = serverTime(m_display, window);

    // Looking and taking under one grab: of two instances started at once,
    // one finds the other.
    XGrabServer(m_display);
    const bool unowned = XGetSelectionOwner(m_display, m_selection) == None;
    if (unowned)
        XSetSelectionOwner(m_display, m_selection, window, now);
    const bool ours = unowned && XGetSelectionOwner(m_display, m_selection) == window;
    XUngrabServer(m_display);

    if (!ours) {
        XDestroyWindow(m_display, window);
        XFlush(m_display);
        return false;
    }
    XFlush(m_display);
    m_window = window;
    return true;
}

} // namespace platform::x11
