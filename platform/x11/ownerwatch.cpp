#include "ownerwatch.h"

#include "clients.h"
#include "servertime.h"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

namespace platform::x11 {

namespace {
// Changes remembered with their owners: more than a copy brings, a
// clipboard manager taking the copy over included.
constexpr int kRecentOwners = 16;
} // namespace

OwnerWatch::OwnerWatch(Display *display, Atom clipboard)
{
    int eventBase = 0;
    int errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
        return;
    m_eventBase = eventBase;
    const Window root = DefaultRootWindow(display);
    for (Atom selection : {Atom(XA_PRIMARY), clipboard}) {
        XFixesSelectSelectionInput(display, root, selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
        // From here on the notifications keep this up to date.
        m_watch[selection].owner = XGetSelectionOwner(display, selection);
    }
}

bool OwnerWatch::handle(const XEvent &event)
{
    if (m_eventBase < 0 || event.type != m_eventBase + XFixesSelectionNotify)
        return false;
    const auto &change = reinterpret_cast<const XFixesSelectionNotifyEvent &>(event);
    Watch &watch = m_watch[change.selection];
    ++watch.changes;
    watch.owner = change.subtype == XFixesSetSelectionOwnerNotify ? change.owner : None;
    watch.recentOwners.append(watch.owner);
    if (watch.recentOwners.size() > kRecentOwners)
        watch.recentOwners.removeFirst();
    // A window giving up the selection (owner None) has nothing to copy.
    // When it happened, not the time the owner claims: some (GTK) give the
    // time of an older event.
    if (watch.owner != None) {
        watch.takenAt = change.timestamp;
        watch.taken = true;
    }
    return true;
}

bool OwnerWatch::takenSince(Atom selection, Time since) const
{
    const Watch watch = m_watch.value(selection);
    return watch.taken && notBefore(watch.takenAt, since);
}

bool OwnerWatch::takenByClientSince(Atom selection, quint64 since, Window client) const
{
    const Watch watch = m_watch.value(selection);
    const int recent = watch.recentOwners.size();
    const int count = since >= watch.changes ? 0 : int(std::min<quint64>(watch.changes - since, quint64(recent)));
    return std::any_of(watch.recentOwners.cend() - count, watch.recentOwners.cend(),
                       [client](Window owner) { return sameClient(owner, client); });
}

} // namespace platform::x11
