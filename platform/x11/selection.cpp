#include "desktop.h"

#include <QClipboard>
#include <QGuiApplication>

#include "clients.h"
#include "property.h"
#include "selection.h"

#include <X11/Xatom.h>

#include <poll.h>

namespace platform::x11 {

namespace {

// A text bigger than this is no selection anyone looks up.
constexpr qsizetype kTextCap = 4 << 20;
// All targets of a clipboard we keep to put back.
constexpr qsizetype kContentsCap = 64 << 20;
// Less time than this left, and we do not ask at all.
constexpr qint64 kFairWaitMs = 20;

} // namespace

SelectionTransfer::SelectionTransfer(Display *display)
    : m_display(display),
      m_window(XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0)),
      m_clipboard(XInternAtom(display, "CLIPBOARD", False)),
      m_owners(display, m_clipboard),
      m_server(display, m_window)
{
    auto atom = [display](const char *name) { return XInternAtom(display, name, False); };
    m_utf8String = atom("UTF8_STRING");
    m_incr = atom("INCR");
    m_targets = atom("TARGETS");
    m_timestamp = atom("TIMESTAMP");
    m_multiple = atom("MULTIPLE");
    m_saveTargets = atom("SAVE_TARGETS");
    m_delete = atom("DELETE");
    const char *names[] = {"DRAGDICT_SELECTION", "DRAGDICT_SELECTION_1", "DRAGDICT_SELECTION_2",
                           "DRAGDICT_SELECTION_3"};
    for (int i = 0; i < 4; ++i)
        m_properties[i] = atom(names[i]);

    XSelectInput(display, m_window, PropertyChangeMask);

    // What one request can carry: we serve every target in one piece.
    const long maxRequest = XExtendedMaxRequestSize(display) ? XExtendedMaxRequestSize(display)
                                                             : XMaxRequestSize(display);
    m_maxServed = qsizetype(maxRequest) * 4 - 1024;
    XFlush(display);
}

SelectionTransfer::~SelectionTransfer()
{
    XDestroyWindow(m_display, m_window);
    XFlush(m_display);
}

void SelectionTransfer::processEvents()
{
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        handleEvent(event);
    }
}

bool SelectionTransfer::waitForEvent(const QDeadlineTimer &deadline)
{
    for (;;) {
        if (XPending(m_display))
            return true;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        poll(&fd, 1, int(left));
    }
}

void SelectionTransfer::handleEvent(const XEvent &event)
{
    if (m_owners.handle(event))
        return;
    switch (event.type) {
    case SelectionNotify: {
        const XSelectionEvent &reply = event.xselection;
        if (reply.requestor != m_window)
            return;
        if (m_request.active && !m_request.arrived && reply.selection == m_request.selection
            && reply.target == m_request.target
            && (reply.property == None || reply.property == m_request.property)) {
            m_request.arrived = true;
            m_request.replyProperty = reply.property;
            return;
        }
        // The answer to a request we gave up on: its owner is alive after all.
        m_silent.remove(reply.selection);
        if (reply.property != None && reply.property != m_request.property)
            XDeleteProperty(m_display, m_window, reply.property);
        return;
    }
    case PropertyNotify:
        if (event.xproperty.window == m_window && m_request.incremental && event.xproperty.atom == m_request.property
            && event.xproperty.state == PropertyNewValue)
            m_request.chunkReady = true;
        return;
    case SelectionRequest:
        m_server.serve(event.xselectionrequest);
        return;
    case SelectionClear:
        if (event.xselectionclear.window == m_window)
            m_server.cleared(event.xselectionclear.selection);
        return;
    default:
        return;
    }
}

Window SelectionTransfer::owner(Atom selection)
{
    if (!watchesOwners())
        return XGetSelectionOwner(m_display, selection);
    // No round trip: the server has told us of every change, and whatever it
    // told us before now is read here.
    processEvents();
    return m_owners.owner(selection);
}

bool SelectionTransfer::waitForPrimaryTakenSince(Time since, const QDeadlineTimer &deadline)
{
    if (!watchesOwners())
        return false;
    processEvents();
    for (;;) {
        if (m_owners.takenSince(XA_PRIMARY, since))
            return true;
        if (!waitForEvent(deadline))
            return false;
        processEvents();
    }
}

QString SelectionTransfer::textOf(const TargetData &data) const
{
    return data.target == m_utf8String ? QString::fromUtf8(data.data) : QString::fromLatin1(data.data);
}

SelectionTransfer::Result SelectionTransfer::readText(Atom selection, const QDeadlineTimer &deadline, QString *text)
{
    text->clear();
    const Window current = owner(selection);
    if (current == None)
        return Result::NoOwner;
    // Owners take CLIPBOARD anew with every copy, so its text stays what it
    // was until the next change; PRIMARY changes while its owner keeps it.
    const quint64 changes = m_owners.changes(selection);
    if (selection == m_clipboard && watchesOwners() && m_clipboardText.valid && m_clipboardText.owner == current
        && m_clipboardText.changes == changes) {
        *text = m_clipboardText.text;
        return Result::Ok;
    }
    const Result result = readCurrentText(selection, current, deadline, text);
    if (selection == m_clipboard && (result == Result::Ok || result == Result::Refused))
        m_clipboardText = {true, current, changes, *text};
    return result;
}

SelectionTransfer::Result SelectionTransfer::readCurrentText(Atom selection, Window current,
                                                            const QDeadlineTimer &deadline, QString *text)
{
    // Converting on this connection would ask our own GUI thread, which is
    // waiting right here, to answer: Qt has the text at hand instead. (Qt's
    // own reads of other owners' selections wait up to five seconds.)
    if (ownedByQt(current)) {
        *text = QGuiApplication::clipboard()->text(selection == XA_PRIMARY ? QClipboard::Selection
                                                                           : QClipboard::Clipboard);
        return Result::Ok;
    }
    if (current == m_window) {
        if (const SelectionContents *served = m_server.contents(selection)) {
            for (const TargetData &data : served->targets) {
                if (data.format == 8 && (data.target == m_utf8String || data.target == XA_STRING)) {
                    *text = textOf(data);
                    return Result::Ok;
                }
            }
        }
        return Result::Refused;
    }

    for (const Atom target : {m_utf8String, Atom(XA_STRING)}) {
        TargetData data;
        const Result result = convert(selection, target, deadline, kTextCap, &data);
        if (result == Result::Refused)
            continue;
        if (result != Result::Ok)
            return result;
        if (data.format != 8)
            continue;
        *text = textOf(data);
        return Result::Ok;
    }
    return Result::Refused;
}

SelectionTransfer::Result SelectionTransfer::readAll(Atom selection, const QDeadlineTimer &deadline,
                                                     SelectionContents *contents)
{
    *contents = SelectionContents();
    const Window current = owner(selection);
    if (current == None)
        return Result::Ok;
    if (const SelectionContents *served = m_server.contents(selection); served && current == m_window) {
        *contents = *served;
        return Result::Ok;
    }

    QVector<Atom> targets;
    TargetData list;
    const Result listed = convert(selection, m_targets, deadline, 1 << 16, &list);
    if (listed == Result::Ok && list.format == 32) {
        const auto *atoms = reinterpret_cast<const long *>(list.data.constData());
        for (int i = 0; i < list.data.size() / int(sizeof(long)); ++i)
            targets.append(Atom(atoms[i]));
    } else if (listed == Result::TimedOut) {
        return listed;
    } else {
        // An owner that cannot list its targets: its text is what we can keep.
        targets = {m_utf8String, XA_STRING};
    }

    contents->owned = true;
    qsizetype total = 0;
    for (const Atom target : qAsConst(targets)) {
        // Targets that are questions about the selection, or side effects.
        if (target == m_targets || target == m_timestamp || target == m_multiple || target == m_saveTargets
            || target == m_delete || target == None)
            continue;
        TargetData data;
        const Result result = convert(selection, target, deadline, std::min(m_maxServed, kContentsCap - total), &data);
        if (result == Result::Refused)
            continue;
        if (result != Result::Ok)
            return result;
        total += data.data.size();
        contents->targets.append(data);
    }
    return Result::Ok;
}

SelectionTransfer::Result SelectionTransfer::convert(Atom selection, Atom target, const QDeadlineTimer &deadline,
                                                     qsizetype cap, TargetData *out)
{
    const Window current = owner(selection);
    if (current == None)
        return Result::NoOwner;
    const quint64 changes = m_owners.changes(selection);
    const Silent silent = m_silent.value(selection);
    if (silent.owner == current && silent.changes == changes)
        return Result::TimedOut; // still no answer to the last request

    // An owner is taken for stuck only after a fair wait, not when an
    // earlier one used up the time.
    if (!deadline.isForever() && deadline.remainingTime() < kFairWaitMs)
        return Result::NoTime;

    // Each read deletes what it took, so the property is free.
    const Atom property = m_properties[m_nextProperty++ % 4];
    m_request = Request();
    m_request.active = true;
    m_request.selection = selection;
    m_request.target = target;
    m_request.property = property;
    XConvertSelection(m_display, selection, target, property, m_window, CurrentTime);
    XFlush(m_display);

    Result result = Result::Ok;
    while (!m_request.arrived && waitForEvent(deadline))
        processEvents();
    if (!m_request.arrived) {
        m_silent.insert(selection, {current, changes});
        result = Result::TimedOut;
    } else if (m_request.replyProperty == None) {
        result = Result::Refused;
    } else {
        bool empty = false;
        out->target = target;
        result = readProperty(property, cap, out, &empty);
        if (result == Result::Ok && out->type == m_incr) {
            result = readIncrements(property, deadline, cap, out);
            if (result == Result::TimedOut)
                m_silent.insert(selection, {current, changes});
        }
    }
    m_request.active = false;
    m_request.incremental = false;
    if (result != Result::Ok)
        XDeleteProperty(m_display, m_window, property);
    return result;
}

// In pieces: each one we delete makes the owner write the next, until an
// empty one.
SelectionTransfer::Result SelectionTransfer::readIncrements(Atom property, const QDeadlineTimer &deadline,
                                                            qsizetype cap, TargetData *out)
{
    out->type = None;
    out->data.clear();
    m_request.incremental = true;
    for (;;) {
        while (!m_request.chunkReady && waitForEvent(deadline))
            processEvents();
        if (!m_request.chunkReady)
            return Result::TimedOut;
        m_request.chunkReady = false;
        TargetData chunk;
        bool empty = false;
        const Result result = readProperty(property, cap - out->data.size(), &chunk, &empty);
        if (result != Result::Ok || empty)
            return result;
        out->type = chunk.type;
        out->format = chunk.format;
        out->data += chunk.data;
    }
}

SelectionTransfer::Result SelectionTransfer::readProperty(Atom property, qsizetype cap, TargetData *out, bool *empty)
{
    const long longs = long(std::max<qsizetype>(cap, 0) / 4 + 1);
    const WindowProperty read(m_display, m_window, property, longs, true);
    if (!read.exists())
        return Result::Refused;
    const qsizetype bytes = qsizetype(read.size());
    if (read.bytesAfter() > 0 || bytes > cap) {
        // Not deleted when cut short: take it away, or the owner waits on it.
        XDeleteProperty(m_display, m_window, property);
        return Result::TooLarge;
    }
    out->type = read.type();
    out->format = read.format();
    out->data = QByteArray(read.data(), int(bytes));
    *empty = read.count() == 0;
    return Result::Ok;
}

} // namespace platform::x11
