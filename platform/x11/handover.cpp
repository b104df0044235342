// What becomes of the clipboard we serve when we go.

#include "desktop.h"

#include <QElapsedTimer>

#include "selection.h"
#include "servertime.h"

namespace platform::x11 {

namespace {

// The manager asks for every target and we answer at once: a manager that
// takes longer is stuck, and the process is ending.
constexpr int kHandOverMs = 3000;

} // namespace

// The clipboard-manager convention: converting CLIPBOARD_MANAGER to
// SAVE_TARGETS asks the manager to copy every target of CLIPBOARD from us
// now and serve it after we have gone; its answer says when it has.
void SelectionTransfer::handClipboardToManager()
{
    processEvents();
    if (!m_server.contents(m_clipboard) || XGetSelectionOwner(m_display, m_clipboard) != m_window)
        return;
    const Atom manager = XInternAtom(m_display, "CLIPBOARD_MANAGER", False);
    if (XGetSelectionOwner(m_display, manager) == None) {
        qCInfo(lcDesktop) << "No clipboard manager runs: the clipboard dragdict put back goes with it";
        return;
    }

    QElapsedTimer took;
    took.start();
    const Atom property = m_properties[0];
    m_request = Request();
    m_request.active = true;
    m_request.selection = manager;
    m_request.target = m_saveTargets;
    m_request.property = property;
    const Time now = serverTime(m_display, m_window, XInternAtom(m_display, "DRAGDICT_TIMESTAMP", False));
    XConvertSelection(m_display, manager, m_saveTargets, property, m_window, now);
    XFlush(m_display);
    const QDeadlineTimer deadline(kHandOverMs);
    while (!m_request.arrived && waitForEvent(deadline))
        processEvents();

    if (!m_request.arrived)
        qCWarning(lcDesktop).nospace() << "The clipboard manager did not take the clipboard within "
                                       << kHandOverMs / 1000 << " s: it goes with dragdict";
    else if (m_request.replyProperty == None)
        qCWarning(lcDesktop) << "The clipboard manager refused the clipboard: it goes with dragdict";
    else
        qCDebug(lcDesktop) << "Handed the clipboard to the clipboard manager in" << took.elapsed() << "ms";
    m_request = Request();
    XDeleteProperty(m_display, m_window, property);
    XFlush(m_display);
}

} // namespace platform::x11
