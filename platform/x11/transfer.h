#pragma once

// Include after any Qt header (see errortrap.h).

#include <QDeadlineTimer>
#include <QVector>

#include "selectioncontents.h"

namespace platform::x11 {

// How a read of a selection ended. TooLarge: more than we take, or than an
// owner that sends in pieces sends before the deadline. NoTime: the deadline
// left too little to ask the owner at all. Incomplete: a piece was lost on
// the way, or fewer bytes came than the owner announced.
enum class TransferResult { Ok, NoOwner, Refused, TimedOut, TooLarge, NoTime, Incomplete };

// The connection's events, which the selection code hands on to the transfer
// each is for; a transfer waits through these.
class TransferEvents
{
public:
    // Handles what has come so far.
    virtual void processEvents() = 0;
    // Until the connection has something to read; false when the deadline
    // passed first.
    virtual bool waitForEvent(const QDeadlineTimer &deadline) = 0;

protected:
    ~TransferEvents() = default;
};

// Windows for transfers to be answered in, one a transfer at a time. A window
// whose transfer has ended is kept for the next: the server makes and
// destroys a window for nothing, and tells every client that watches the
// root.
class TransferWindows
{
public:
    explicit TransferWindows(Display *display) : m_display(display) {}
    ~TransferWindows();
    TransferWindows(const TransferWindows &) = delete;
    TransferWindows &operator=(const TransferWindows &) = delete;

    Window take();
    // A window no answer may still come to.
    void giveBack(Window window, Atom property);

private:
    Display *m_display;
    QVector<Window> m_free;
};

// One request for a selection's contents, answered in a window and a
// property of its own. An owner that sends in pieces (INCR) writes the next
// one whenever any property of the requestor's window is deleted (xclip
// does), so a window shared with another transfer would lose pieces.
class Transfer
{
public:
    Transfer(Display *display, TransferWindows &windows, Atom selection, Atom target);
    ~Transfer(); // the window goes with it, unless left to the owner
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    Atom selection() const { return m_selection; }
    Window window() const { return m_window; }

    void request(Time time = CurrentTime);
    // Takes an event of our window; false for any other.
    bool handle(const XEvent &event);

    bool answered() const { return m_answered; }
    bool refused() const { return m_answered && m_refused; }
    // Whether the answer came in pieces; known once it has been taken.
    bool incremental() const { return m_incremental; }
    // The owner has written the answer or its next piece, and we have not
    // taken it yet.
    bool pieceReady() const { return m_answered && !m_refused && !m_done && !m_taking && m_written > 0; }
    // A piece was written over before we took it: what we read lacks it.
    bool pieceLost() const { return m_lost; }
    // Nothing more will come: the owner refused, sent all, or we took the
    // whole answer.
    bool done() const { return refused() || m_done; }

    // Reads the answer or the piece that is ready, up to `cap` bytes, and
    // deletes it, which asks an owner that sends in pieces for the next.
    TransferResult take(qsizetype cap, TargetData *out);
    // Deletes what is ready unread: only its size crosses over. Its size.
    qsizetype discard();
    // Stops listening, and leaves the window to the owner until our
    // connection closes: it may still write there, and a window that went
    // away would make it fail (xclip dies of the error, and the clipboard it
    // holds with it).
    void leaveToOwner();

private:
    void taken(Atom type, bool empty);

    Display *m_display;
    TransferWindows &m_windows;
    Window m_window;
    Atom m_property;
    Atom m_incr;
    Atom m_selection;
    Atom m_target;
    bool m_answered = false;
    bool m_refused = false;
    bool m_answerTaken = false;
    bool m_incremental = false;
    bool m_done = false;
    // Written since we last took it; our deletion's notice resets it.
    int m_written = 0;
    bool m_taking = false;
    bool m_lost = false;
    bool m_left = false;
};

} // namespace platform::x11
