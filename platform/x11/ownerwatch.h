#pragma once

// Include after any Qt header (see errortrap.h).

#include <QMap>
#include <QVector>

#include <X11/Xlib.h>

namespace platform::x11 {

// Who owns PRIMARY and CLIPBOARD, as the server tells us of each change
// (XFixes), so that asking costs no round trip. Without XFixes it knows
// nothing and says so with active().
class OwnerWatch
{
public:
    OwnerWatch(Display *display, Atom clipboard);

    bool active() const { return m_eventBase >= 0; }
    // Takes an owner change; false for any other event.
    bool handle(const XEvent &event);

    // As of the last event handled.
    Window owner(Atom selection) const { return m_watch.value(selection).owner; }
    // How many times the selection changed hands since we started watching:
    // with the owner, it tells whether it changed since.
    quint64 changes(Atom selection) const { return m_watch.value(selection).changes; }
    // Whether a window took the selection at or after the server time `since`.
    bool takenSince(Atom selection, Time since) const;
    // Whether a window of `client`'s program took the selection in one of the
    // changes after the `since`-th. Only the last few are kept: a program
    // that took it before them is not seen.
    bool takenByClientSince(Atom selection, quint64 since, Window client) const;

private:
    struct Watch
    {
        Window owner = None;
        quint64 changes = 0;
        Time takenAt = 0; // server time of the last take, owner not None
        bool taken = false;
        QVector<Window> recentOwners; // of the last changes, the last one last
    };

    int m_eventBase = -1;
    QMap<Atom, Watch> m_watch;
};

} // namespace platform::x11
