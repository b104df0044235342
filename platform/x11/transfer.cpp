#include "transfer.h"

#include "property.h"

#include <algorithm>

namespace platform::x11 {

namespace {
// Kept for the next transfers; more wait only while several run at once.
constexpr int kFreeWindows = 4;
} // namespace

TransferWindows::~TransferWindows()
{
    for (const Window window : qAsConst(m_free))
        XDestroyWindow(m_display, window);
}

Window TransferWindows::take()
{
    if (!m_free.isEmpty())
        return m_free.takeLast();
    const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(m_display, window, PropertyChangeMask);
    return window;
}

void TransferWindows::giveBack(Window window, Atom property)
{
    if (m_free.size() >= kFreeWindows) {
        XDestroyWindow(m_display, window);
        return;
    }
    // Whatever an answer cut short left there.
    XDeleteProperty(m_display, window, property);
    m_free.append(window);
}

Transfer::Transfer(Display *display, TransferWindows &windows, Atom selection, Atom target)
    : m_display(display),
      m_windows(windows),
      m_window(windows.take()),
      // Xlib keeps the atoms it has interned: one round trip per display.
      m_property(XInternAtom(display, "DRAGDICT_SELECTION", False)),
      m_incr(XInternAtom(display, "INCR", False)),
      m_selection(selection),
      m_target(target)
{
}

Transfer::~Transfer()
{
    if (!m_left)
        m_windows.giveBack(m_window, m_property);
    XFlush(m_display);
}

void Transfer::leaveToOwner()
{
    XSelectInput(m_display, m_window, NoEventMask);
    m_left = true;
}

void Transfer::request(Time time)
{
    XConvertSelection(m_display, m_selection, m_target, m_property, m_window, time);
    XFlush(m_display);
}

bool Transfer::handle(const XEvent &event)
{
    if (event.type == SelectionNotify) {
        const XSelectionEvent &reply = event.xselection;
        if (reply.requestor != m_window)
            return false;
        if (!m_answered && reply.selection == m_selection && reply.target == m_target
            && (reply.property == None || reply.property == m_property)) {
            m_answered = true;
            m_refused = reply.property == None;
        }
        return true;
    }
    if (event.type == PropertyNotify) {
        const XPropertyEvent &change = event.xproperty;
        if (change.window != m_window)
            return false;
        if (change.atom != m_property)
            return true;
        if (change.state == PropertyNewValue) {
            ++m_written;
        } else {
            // Our deletion: anything written twice before it was lost.
            m_lost = m_lost || m_written > 1;
            m_written = 0;
            m_taking = false;
        }
        return true;
    }
    return false;
}

void Transfer::taken(Atom type, bool empty)
{
    m_taking = true;
    if (!m_answerTaken) {
        m_answerTaken = true;
        m_incremental = type == m_incr;
        m_done = !m_incremental;
    } else if (empty) {
        m_done = true;
    }
}

TransferResult Transfer::take(qsizetype cap, TargetData *out)
{
    const long longs = long(std::max<qsizetype>(cap, 0) / 4 + 1);
    const WindowProperty read(m_display, m_window, m_property, longs, true);
    if (!read.exists()) {
        m_done = m_done || !m_answerTaken; // an answer that says nothing
        return TransferResult::Refused;
    }
    const qsizetype bytes = qsizetype(read.size());
    taken(read.type(), read.count() == 0 && read.bytesAfter() == 0);
    if (read.bytesAfter() > 0 || bytes > cap) {
        // Not deleted when cut short: take it away, or the owner waits on it.
        XDeleteProperty(m_display, m_window, m_property);
        XFlush(m_display);
        return TransferResult::TooLarge;
    }
    out->type = read.type();
    out->format = read.format();
    out->data = QByteArray(read.data(), int(bytes));
    return TransferResult::Ok;
}

qsizetype Transfer::discard()
{
    const WindowProperty piece(m_display, m_window, m_property);
    if (!piece.exists())
        return 0;
    XDeleteProperty(m_display, m_window, m_property);
    XFlush(m_display);
    taken(piece.type(), piece.bytesAfter() == 0);
    return qsizetype(piece.bytesAfter());
}

} // namespace platform::x11
