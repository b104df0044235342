#include "desktop.h"

#include <QDeadlineTimer>

#include "selectionserver.h"

#include "errortrap.h"
#include "property.h"
#include "servertime.h"

#include <X11/Xatom.h>

#include <poll.h>

namespace platform::x11 {

SelectionServer::SelectionServer(Display *display, Window window)
    : m_display(display),
      m_window(window),
      m_targets(XInternAtom(display, "TARGETS", False)),
      m_timestamp(XInternAtom(display, "TIMESTAMP", False)),
      m_stamp(XInternAtom(display, "DRAGDICT_TIMESTAMP", False))
{
}

const SelectionContents *SelectionServer::contents(Atom selection) const
{
    const auto served = m_served.constFind(selection);
    return served != m_served.constEnd() ? &served->contents : nullptr;
}

// A timestamp from the server, for taking a selection the way the rules
// between clients ask: a zero-length append to one of our properties. Other
// events stay queued meanwhile.
Time SelectionServer::serverTime()
{
    XChangeProperty(m_display, m_window, m_stamp, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
    const QDeadlineTimer deadline(100);
    for (;;) {
        XEvent event;
        if (XCheckIfEvent(m_display, &event, &SelectionServer::isStamp, reinterpret_cast<XPointer>(this)))
            return event.xproperty.time;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return CurrentTime;
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        poll(&fd, 1, int(left));
    }
}

Bool SelectionServer::isStamp(Display *, XEvent *event, XPointer self)
{
    const auto *server = reinterpret_cast<const SelectionServer *>(self);
    return event->type == PropertyNotify && event->xproperty.window == server->m_window
           && event->xproperty.atom == server->m_stamp;
}

void SelectionServer::own(Atom selection, const SelectionContents &contents)
{
    const Time now = serverTime();
    if (!contents.owned) {
        m_served.remove(selection);
        XSetSelectionOwner(m_display, selection, None, now);
        XFlush(m_display);
        return;
    }
    m_served.insert(selection, {contents, now});
    XSetSelectionOwner(m_display, selection, m_window, now);
    if (XGetSelectionOwner(m_display, selection) != m_window) {
        m_served.remove(selection);
        qCWarning(lcDesktop) << "Could not take the selection back to put its contents back";
    }
}

void SelectionServer::serve(const XSelectionRequestEvent &request)
{
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = m_display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;

    // Clients from before the rules between clients give no property.
    const Atom property = request.property != None ? request.property : request.target;
    const auto served = m_served.constFind(request.selection);
    ErrorTrap trap(m_display);
    if (request.owner == m_window && served != m_served.constEnd()
        && (request.time == CurrentTime || notBefore(request.time, served->since))) {
        const SelectionContents &contents = served->contents;
        if (request.target == m_targets) {
            QVector<long> atoms{long(m_targets), long(m_timestamp)};
            for (const TargetData &data : contents.targets)
                atoms.append(long(data.target));
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(atoms.constData()), atoms.size());
            reply.property = property;
        } else if (request.target == m_timestamp) {
            const long time = long(served->since);
            XChangeProperty(m_display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&time), 1);
            reply.property = property;
        } else {
            for (const TargetData &data : contents.targets) {
                if (data.target != request.target)
                    continue;
                XChangeProperty(m_display, request.requestor, property, data.type, data.format, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(data.data.constData()),
                                data.data.size() / itemSize(data.format));
                reply.property = property;
                break;
            }
        }
    }
    XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
    trap.sync();
}

} // namespace platform::x11
