#pragma once

// Include after any Qt header (see x11util.h).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMap>
#include <QString>
#include <QVector>

#include "x11util.h"

namespace platform::x11 {

// One target of a selection as its owner converted it, in Xlib's client
// layout (format 32 items are longs).
struct TargetData
{
    Atom target = None;
    Atom type = None;
    int format = 8;
    QByteArray data;
};

// A selection's contents in every target its owner offered; no targets and
// no owner is an empty selection.
struct SelectionContents
{
    bool owned = false;
    QVector<TargetData> targets;
};

// Transfers of the PRIMARY and CLIPBOARD selections on the back end's own
// connection, where every wait has a deadline: a selection belongs to another
// program, which may be slow or never answer at all, and we wait on the GUI
// thread. Also serves a selection from saved contents, and watches owner
// changes (XFixes). Every event of the connection comes through here.
class SelectionTransfer
{
public:
    // NoTime: the deadline left too little to ask the owner at all.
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
    bool watchesOwners() const { return m_xfixesEventBase >= 0; }
    // How many times the selection changed hands since we started watching
    // (0 without XFixes): with the owner, it tells whether it changed since.
    quint64 changes(Atom selection) const { return m_watch.value(selection).changes; }
    // Waits until a window takes PRIMARY at or after the server time `since`;
    // false when that did not happen before the deadline.
    bool waitForPrimaryTakenSince(Time since, const QDeadlineTimer &deadline);

    // The selection's text (UTF8_STRING, else STRING).
    Result readText(Atom selection, const QDeadlineTimer &deadline, QString *text);
    // Every target the owner offers, for serving them again later.
    Result readAll(Atom selection, const QDeadlineTimer &deadline, SelectionContents *contents);
    // Makes us the owner of the selection, serving `contents`; contents
    // without an owner leave the selection without one.
    void own(Atom selection, const SelectionContents &contents);

    bool ownedByQt(Window owner) const;
    // Whether two windows belong to the same program's connection.
    static bool sameClient(Window a, Window b);
    bool ownedByUs(Atom selection);
    // "0x1a00003 (XTerm)", for log lines: whoever did not answer.
    QString describe(Window window) const;

private:
    struct Watch
    {
        Window owner = None;
        quint64 changes = 0;
        Time takenAt = 0; // server time of the last take, owner not None
        bool taken = false;
    };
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

    void handleEvent(const XEvent &event);
    void serve(const XSelectionRequestEvent &request);
    Result readCurrentText(Atom selection, Window current, const QDeadlineTimer &deadline, QString *text);
    Result convert(Atom selection, Atom target, const QDeadlineTimer &deadline, qsizetype cap, TargetData *out);
    Result readProperty(Atom property, qsizetype cap, TargetData *out, bool *empty);
    Time serverTime();
    static Bool isStamp(Display *, XEvent *event, XPointer self);

    Display *m_display;
    Window m_root;
    Window m_window; // our requestor, and the owner of what we serve
    Atom m_clipboard;
    Atom m_utf8String;
    Atom m_incr;
    Atom m_targets;
    Atom m_timestamp;
    Atom m_multiple;
    Atom m_saveTargets;
    Atom m_delete;
    Atom m_stamp;
    Atom m_properties[4];
    int m_nextProperty = 0;
    int m_xfixesEventBase = -1;
    qsizetype m_maxServed;

    QMap<Atom, Watch> m_watch;
    QMap<Atom, Silent> m_silent; // owners that did not answer a request in time
    Request m_request;
    struct CachedText
    {
        bool valid = false;
        Window owner = None;
        quint64 changes = 0;
        QString text;
    } m_clipboardText;

    struct Served
    {
        SelectionContents contents;
        Time since = 0;
    };
    QMap<Atom, Served> m_served;
};

} // namespace platform::x11
