#pragma once

// Include after any Qt header (see errortrap.h).

#include <QDeadlineTimer>
#include <QString>

#include "ownerwatch.h"
#include "selectioncontents.h"
#include "selectionserver.h"
#include "transfer.h"
#include "transferdrain.h"

namespace platform::x11 {

// Transfers of the PRIMARY and CLIPBOARD selections on the back end's own
// connection, where every wait has a deadline: a selection belongs to another
// program, which may be slow or never answer at all, and we wait on the GUI
// thread. A transfer we stop waiting for is seen through from the event loop
// (TransferDrain), and holds up no other. Every event of the connection comes
// through here, and goes on to the owner watch, the transfers and the server
// of saved contents.
class SelectionTransfer final : public TransferEvents
{
public:
    using Result = TransferResult;

    explicit SelectionTransfer(Display *display);
    ~SelectionTransfer();
    SelectionTransfer(const SelectionTransfer &) = delete;
    SelectionTransfer &operator=(const SelectionTransfer &) = delete;

    Atom clipboardAtom() const { return m_clipboard; }

    void processEvents() override;
    // Until the connection has something to read; false when the deadline
    // passed first.
    bool waitForEvent(const QDeadlineTimer &deadline) override;

    Window owner(Atom selection);
    // Whether the server tells us of owner changes (XFixes).
    bool watchesOwners() const { return m_owners.active(); }
    // How many times the selection changed hands (0 without XFixes); see
    // OwnerWatch.
    quint64 changes(Atom selection) const { return m_owners.changes(selection); }
    // Whether a window of `client`'s program took the selection after its
    // `since`-th change; see OwnerWatch.
    bool takenByClientSince(Atom selection, quint64 since, Window client) const
    {
        return m_owners.takenByClientSince(selection, since, client);
    }
    // Waits until a window takes PRIMARY at or after the server time `since`;
    // false when that did not happen before the deadline.
    bool waitForPrimaryTakenSince(Time since, const QDeadlineTimer &deadline);

    // The selection's text (UTF8_STRING, else STRING).
    Result readText(Atom selection, const QDeadlineTimer &deadline, QString *text);
    // Every target the owner offers, for serving them again later.
    Result readAll(Atom selection, const QDeadlineTimer &deadline, SelectionContents *contents);
    // Makes us the owner of the selection, serving `contents`; contents
    // without an owner leave the selection without one.
    void own(Atom selection, const SelectionContents &contents) { m_server.own(selection, contents); }
    // Before we go: a clipboard we serve goes to the clipboard manager, where
    // one runs, and it is served while the manager takes it (bounded).
    void handClipboardToManager();

private:
    // What a read of a selection gave, remembered until it changes hands.
    struct Remembered
    {
        bool valid = false;
        Window owner = None;
        quint64 changes = 0;
        Result result = Result::Ok;
        QString text;
    };

    void handleEvent(const XEvent &event);
    void finishDrains(const QDeadlineTimer &deadline);
    bool remembered(const Remembered &memory, Atom selection, Window current) const;
    Result readCurrentText(Atom selection, Window current, const QDeadlineTimer &deadline, QString *text);
    Result readAllTargets(Atom selection, const QDeadlineTimer &deadline, SelectionContents *contents);
    Result convert(Atom selection, Atom target, const QDeadlineTimer &deadline, qsizetype cap, TargetData *out);
    QString textOf(const TargetData &data) const;

    Display *m_display;
    Window m_window; // the owner of what we serve
    Atom m_clipboard;
    Atom m_utf8String;
    Atom m_targets;
    Atom m_timestamp;
    Atom m_multiple;
    Atom m_saveTargets;
    Atom m_delete;
    qsizetype m_maxServed;

    OwnerWatch m_owners;
    SelectionServer m_server;
    TransferWindows m_windows; // before the transfers, which give theirs back
    Transfer *m_current = nullptr; // the one we wait for
    TransferDrain m_drains;
    // CLIPBOARD's text, or why it could not be read; and a failed read of all
    // its targets. Owners take CLIPBOARD anew with every copy.
    Remembered m_clipboardText;
    Remembered m_clipboardSave;
};

} // namespace platform::x11
