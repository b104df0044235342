#pragma once

// Include after any Qt header (see errortrap.h).

#include <QDeadlineTimer>
#include <QMap>
#include <QString>
#include <QVector>

#include "ownerwatch.h"
#include "selectioncontents.h"
#include "selectionserver.h"

namespace platform::x11 {

// Transfers of the PRIMARY and CLIPBOARD selections on the back end's own
// connection, where every wait has a deadline: a selection belongs to another
// program, which may be slow or never answer at all, and we wait on the GUI
// thread. A transfer we stop waiting for is still seen through, from the
// event loop: an owner that sends in pieces waits for us to take each one.
// Every event of the connection comes through here, and goes on to the owner
// watch and to the server of saved contents.
class SelectionTransfer
{
public:
    // TooLarge: more than we take, or than an owner that sends in pieces
    // sends before the deadline. NoTime: the deadline left too little to ask
    // the owner at all.
    enum class Result { Ok, NoOwner, Refused, TimedOut, TooLarge, NoTime };

    explicit SelectionTransfer(Display *display);
    ~SelectionTransfer();
    SelectionTransfer(const SelectionTransfer &) = delete;
    SelectionTransfer &operator=(const SelectionTransfer &) = delete;

    Atom clipboardAtom() const { return m_clipboard; }

    void processEvents();
    // Until the connection has something to read; false when the deadline
    // passed first.
    bool waitForEvent(const QDeadlineTimer &deadline);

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
    struct Request
    {
        bool active = false;
        Atom selection = None;
        Atom target = None;
        Atom property = None;
        bool arrived = false;
        bool incremental = false;
        bool chunkReady = false;
        Atom replyProperty = None;
    };
    struct Silent
    {
        Window owner = None;
        quint64 changes = 0;
    };
    // A request we stopped waiting for. Its answer may still come; when it
    // comes in pieces, each one is taken away unread until the last.
    struct Abandoned
    {
        Atom property = None;
        Atom selection = None;
        Atom target = None;
        bool incremental = false;
        QDeadlineTimer expiry; // with no sign of its owner until then, forgotten
    };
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
    void lateAnswer(const XSelectionEvent &reply);
    void drainPiece(Atom property);
    void abandon(Atom selection, Atom target, Atom property, bool incremental);
    Atom freeProperty();
    bool drainsPending(Atom selection) const;
    void finishDrains(const QDeadlineTimer &deadline);
    bool remembered(const Remembered &memory, Atom selection, Window current) const;
    Result readCurrentText(Atom selection, Window current, const QDeadlineTimer &deadline, QString *text);
    Result readAllTargets(Atom selection, const QDeadlineTimer &deadline, SelectionContents *contents);
    Result convert(Atom selection, Atom target, const QDeadlineTimer &deadline, qsizetype cap, TargetData *out);
    Result readIncrements(Atom selection, const QDeadlineTimer &deadline, qsizetype cap, TargetData *out);
    Result readProperty(Atom property, qsizetype cap, TargetData *out, bool *empty);
    QString textOf(const TargetData &data) const;

    Display *m_display;
    Window m_window; // our requestor, and the owner of what we serve
    Atom m_clipboard;
    Atom m_utf8String;
    Atom m_incr;
    Atom m_targets;
    Atom m_timestamp;
    Atom m_multiple;
    Atom m_saveTargets;
    Atom m_delete;
    QVector<Atom> m_properties; // ours to receive answers in, made as needed
    qsizetype m_maxServed;

    OwnerWatch m_owners;
    SelectionServer m_server;
    QMap<Atom, Silent> m_silent; // owners that did not answer a request in time
    Request m_request;
    QVector<Abandoned> m_abandoned;
    // CLIPBOARD's text, or why it could not be read; and a failed read of all
    // its targets. Owners take CLIPBOARD anew with every copy.
    Remembered m_clipboardText;
    Remembered m_clipboardSave;
};

} // namespace platform::x11
