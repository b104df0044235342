#include <QDeadlineTimer>

#include "servertime.h"

#include <X11/Xatom.h>

#include <poll.h>

namespace platform::x11 {

namespace {

struct Stamp
{
    Window window;
    Atom property;
};

Bool isStamp(Display *, XEvent *event, XPointer arg)
{
    const auto *stamp = reinterpret_cast<const Stamp *>(arg);
    return event->type == PropertyNotify && event->xproperty.window == stamp->window
           && event->xproperty.atom == stamp->property;
}

} // namespace

Time serverTime(Display *display, Window window, int timeoutMs)
{
    // Xlib keeps the atoms it has interned: one round trip per display.
    Stamp stamp{window, XInternAtom(display, "DRAGDICT_TIMESTAMP", False)};
    XChangeProperty(display, window, stamp.property, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        XEvent event;
        if (XCheckIfEvent(display, &event, &isStamp, reinterpret_cast<XPointer>(&stamp)))
            return event.xproperty.time;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return CurrentTime;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left));
    }
}

} // namespace platform::x11
