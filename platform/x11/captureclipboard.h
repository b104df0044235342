#pragma once

// Include after any Qt header (see errortrap.h).

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include "clipboard.h"
#include "selection.h"

#include <memory>
#include <optional>
#include <utility>

namespace platform::x11 {

class WindowTree;

// The clipboard as the capture sees it on X11. The copy message reads the
// window's selection (PRIMARY), when the drag made one, and hands it to the
// next clipboardText() without touching CLIPBOARD; a window's Ctrl+C writes
// CLIPBOARD, whose contents are saved first to be put back. Whether a copy
// came from the window, what the copy message found and CLIPBOARD's new
// owner tell, not the text. All waits on other programs within one turn of
// the event loop (one capture) share one budget.
class CaptureClipboard
{
public:
    CaptureClipboard(SelectionTransfer &selections, const WindowTree &tree);

    // WM_COPY to `window`; `leftPress` is the server time of the last
    // left-button press, when one was seen.
    void copyMessage(Window window, std::optional<Time> leftPress);
    QString text();
    std::unique_ptr<ClipboardSnapshot> save(ClipboardWriter writer);

    // How many copy messages were sent, and what the last one found.
    struct CopyMessages
    {
        quint64 sent = 0;
        ClipboardChange found = ClipboardChange::Nothing;
    };

private:
    QDeadlineTimer turnBudget();
    void reportFailure(SelectionTransfer::Result result, Atom selection, Window owner);
    // One read of PRIMARY: how it went, and whether its text changed while
    // its owner kept it.
    struct PrimaryText
    {
        SelectionTransfer::Result result;
        Window owner;
        QString text;
        bool changed;
    };
    PrimaryText readPrimary(const QDeadlineTimer &budget);
    ClipboardChange selected(const PrimaryText &read, Window window, bool fresh);

    SelectionTransfer &m_selections;
    const WindowTree &m_tree;
    // The text the last copy message took from PRIMARY, for the next read.
    std::optional<QString> m_handed;
    CopyMessages m_copyMessages;
    // PRIMARY's text as last read, and whose it was: for a program that
    // keeps PRIMARY while its selection changes (Tk).
    struct PrimaryRead
    {
        Window owner = None;
        quint64 changes = 0;
        QString text;
    };
    std::optional<PrimaryRead> m_lastPrimary;
    QDeadlineTimer m_budget;
    bool m_budgetOpen = false;
    bool m_warnedThisTurn = false;
    std::pair<Window, quint64> m_tooLarge{None, 0}; // the CLIPBOARD last warned about as too large
    QObject m_turnEnd; // context of the call that closes the budget
};

} // namespace platform::x11
