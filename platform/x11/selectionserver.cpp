#include "desktop.h"

#include "selectionserver.h"

#include "errortrap.h"
#include "property.h"
#include "servertime.h"

#include <X11/Xatom.h>

namespace platform::x11 {

SelectionServer::SelectionServer(Display *display, Window window)
    : m_display(display),
      m_window(window),
      m_targets(XInternAtom(display, "TARGETS", False)),
      m_timestamp(XInternAtom(display, "TIMESTAMP", False)),
      m_multiple(XInternAtom(display, "MULTIPLE", False)),
      m_atomPair(XInternAtom(display, "ATOM_PAIR", False))
{
}

const SelectionContents *SelectionServer::contents(Atom selection) const
{
    const auto served = m_served.constFind(selection);
    return served != m_served.constEnd() ? &served->contents : nullptr;
}

void SelectionServer::own(Atom selection, const SelectionContents &contents)
{
    const Time now = serverTime(m_display, m_window);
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
        const bool done = request.target == m_multiple
                              ? request.property != None && convertMultiple(request.requestor, property, *served)
                              : convert(request.requestor, request.target, property, *served);
        if (done)
            reply.property = property;
    }
    XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
    trap.sync();
}

// Writes what we serve as `target` to the requestor's `property`; false when
// we have nothing for that target.
bool SelectionServer::convert(Window requestor, Atom target, Atom property, const Served &served)
{
    if (target == m_targets) {
        QVector<long> atoms{long(m_targets), long(m_timestamp), long(m_multiple)};
        for (const TargetData &data : served.contents.targets)
            atoms.append(long(data.target));
        XChangeProperty(m_display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(atoms.constData()), atoms.size());
        return true;
    }
    if (target == m_timestamp) {
        const long time = long(served.since);
        XChangeProperty(m_display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&time), 1);
        return true;
    }
    for (const TargetData &data : served.contents.targets) {
        if (data.target != target)
            continue;
        XChangeProperty(m_display, requestor, property, data.type, data.format, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(data.data.constData()),
                        data.data.size() / itemSize(data.format));
        return true;
    }
    return false;
}

// Several targets in one request, as a clipboard manager asks for all it
// keeps: the requestor's property lists (target, property) pairs; a pair we
// cannot convert gets None as its property.
bool SelectionServer::convertMultiple(Window requestor, Atom property, const Served &served)
{
    const WindowProperty pairs(m_display, requestor, property, 1 << 16);
    if (!pairs.exists() || pairs.format() != 32 || pairs.bytesAfter() > 0)
        return false;
    const auto *items = reinterpret_cast<const long *>(pairs.data());
    QVector<long> answered(items, items + (pairs.count() & ~1UL));
    for (int i = 0; i + 1 < answered.size(); i += 2) {
        const Atom target = Atom(answered[i]);
        const Atom into = Atom(answered[i + 1]);
        if (into == None || target == m_multiple || !convert(requestor, target, into, served))
            answered[i + 1] = long(None);
    }
    XChangeProperty(m_display, requestor, property, pairs.type() != None ? pairs.type() : m_atomPair, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(answered.constData()),
                    answered.size());
    return true;
}

} // namespace platform::x11
