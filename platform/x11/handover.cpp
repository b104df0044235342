// What becomes of the clipboard we serve when we go.

#include "desktop.h"

#include <QElapsedTimer>
#include <QScopedValueRollback>

#include "selection.h"
#include "servertime.h"

namespace platform::x11 {

namespace {

// A manager that takes the clipboard asks us for it at once and we answer at
// once; the process is ending meanwhile. Some own CLIPBOARD_MANAGER and never
// answer (xfce4-clipman copies every clipboard by itself instead): one that
// has not asked for anything within the first bound will not.
constexpr int kFirstRequestMs = 1000;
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
        qCInfo(lcDesktop) << "No clipboard manager runs to keep the clipboard dragdict serves: it goes with dragdict";
        return;
    }

    QElapsedTimer took;
    took.start();
    Transfer save(m_display, m_windows, manager, m_saveTargets);
    const QScopedValueRollback<Transfer *> waitingFor(m_current, &save);
    save.request(serverTime(m_display, m_window));

    const QDeadlineTimer firstRequest(kFirstRequestMs);
    const QDeadlineTimer deadline(kHandOverMs);
    bool asked = false;
    while (!save.answered() && waitForEvent(asked ? deadline : firstRequest)) {
        for (int pending = XPending(m_display); pending > 0; --pending) {
            XEvent event;
            XNextEvent(m_display, &event);
            asked = asked || (event.type == SelectionRequest && event.xselectionrequest.selection == m_clipboard);
            handleEvent(event);
        }
    }

    if (!save.answered() && !asked)
        qCWarning(lcDesktop).nospace() << "The clipboard manager did not ask for the clipboard within "
                                       << kFirstRequestMs << " ms: it goes with dragdict";
    else if (!save.answered())
        qCWarning(lcDesktop).nospace() << "The clipboard manager did not take the clipboard within "
                                       << kHandOverMs / 1000 << " s: it goes with dragdict";
    else if (save.refused())
        qCWarning(lcDesktop) << "The clipboard manager refused the clipboard: it goes with dragdict";
    else
        qCDebug(lcDesktop) << "Handed the clipboard to the clipboard manager in" << took.elapsed() << "ms";
}

} // namespace platform::x11
