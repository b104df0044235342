#include "desktop.h"

#include <QClipboard>
#include <QGuiApplication>

#include "clients.h"
#include "property.h"
#include "selection.h"

#include <X11/Xatom.h>

#include <poll.h>

#include <algorithm>

namespace platform::x11 {

namespace {

// A text bigger than this is no selection anyone looks up.
constexpr qsizetype kTextCap = 4 << 20;
// All targets of a clipboard we keep to put back.
constexpr qsizetype kContentsCap = 64 << 20;
// Less time than this left, and we do not ask at all.
constexpr qint64 kFairWaitMs = 20;
// An abandoned transfer whose owner shows no sign of life for this long is
// forgotten, and its property can carry another.
constexpr qint64 kAbandonedMs = 10000;
// How long, as we go, we see through the transfers still running.
constexpr qint64 kFinishDrainsMs = 1000;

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

    XSelectInput(display, m_window, PropertyChangeMask);

    // What one request can carry: we serve every target in one piece.
    const long maxRequest = XExtendedMaxRequestSize(display) ? XExtendedMaxRequestSize(display)
                                                             : XMaxRequestSize(display);
    m_maxServed = qsizetype(maxRequest) * 4 - 1024;
    XFlush(display);
}

SelectionTransfer::~SelectionTransfer()
{
    finishDrains(QDeadlineTimer(kFinishDrainsMs));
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
        lateAnswer(reply);
        return;
    }
    case PropertyNotify:
        if (event.xproperty.window != m_window || event.xproperty.state != PropertyNewValue)
            return;
        if (m_request.incremental && event.xproperty.atom == m_request.property)
            m_request.chunkReady = true;
        else
            drainPiece(event.xproperty.atom);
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

// The answer to a request we gave up on: its owner is alive after all. One
// in pieces is drained like any transfer we abandon.
void SelectionTransfer::lateAnswer(const XSelectionEvent &reply)
{
    m_silent.remove(reply.selection);
    auto waiting = std::find_if(m_abandoned.begin(), m_abandoned.end(), [&reply](const Abandoned &a) {
        return !a.incremental && a.selection == reply.selection && a.target == reply.target
               && (reply.property == None || reply.property == a.property);
    });
    if (reply.property == None) {
        if (waiting != m_abandoned.end())
            m_abandoned.erase(waiting);
        return;
    }
    if (reply.property == m_request.property && m_request.active)
        return;
    const WindowProperty answer(m_display, m_window, reply.property);
    const bool incremental = answer.exists() && answer.type() == m_incr;
    // Deleting an answer in pieces asks for the first piece.
    XDeleteProperty(m_display, m_window, reply.property);
    XFlush(m_display);
    if (incremental) {
        if (waiting == m_abandoned.end())
            abandon(reply.selection, reply.target, reply.property, true);
        else
            *waiting = {reply.property, reply.selection, reply.target, true, QDeadlineTimer(kAbandonedMs)};
    } else if (waiting != m_abandoned.end()) {
        m_abandoned.erase(waiting);
    }
}

// A piece of a transfer we abandoned: taken away unread, which asks for the
// next, until the empty one that ends it. An owner that sends in pieces waits
// for us to take each one. xclip serves nobody else meanwhile, not even
// after we have gone; leaving the piece wedges it, and a window of ours
// that goes away makes it die of the error its next piece brings, the
// user's clipboard with it. GTK and Qt owners serve others meanwhile and
// give up on a transfer after a while. Draining releases all three, and at
// once: the pieces stay on the server, and only their size crosses over.
void SelectionTransfer::drainPiece(Atom property)
{
    const auto draining = std::find_if(m_abandoned.begin(), m_abandoned.end(), [property](const Abandoned &a) {
        return a.incremental && a.property == property;
    });
    if (draining == m_abandoned.end())
        return;
    const WindowProperty piece(m_display, m_window, property);
    if (!piece.exists())
        return; // already taken
    XDeleteProperty(m_display, m_window, property);
    XFlush(m_display);
    if (piece.bytesAfter() == 0)
        m_abandoned.erase(draining);
    else
        draining->expiry = QDeadlineTimer(kAbandonedMs);
}

void SelectionTransfer::abandon(Atom selection, Atom target, Atom property, bool incremental)
{
    m_abandoned.append({property, selection, target, incremental, QDeadlineTimer(kAbandonedMs)});
}

// A property no answer may still arrive in.
Atom SelectionTransfer::freeProperty()
{
    m_abandoned.erase(std::remove_if(m_abandoned.begin(), m_abandoned.end(),
                                     [this](const Abandoned &a) {
                                         if (!a.expiry.hasExpired())
                                             return false;
                                         XDeleteProperty(m_display, m_window, a.property);
                                         return true;
                                     }),
                      m_abandoned.end());
    for (const Atom property : qAsConst(m_properties)) {
        if (std::none_of(m_abandoned.cbegin(), m_abandoned.cend(),
                         [property](const Abandoned &a) { return a.property == property; }))
            return property;
    }
    const QByteArray name = "DRAGDICT_SELECTION_" + QByteArray::number(m_properties.size());
    m_properties.append(XInternAtom(m_display, name.constData(), False));
    return m_properties.last();
}

bool SelectionTransfer::drainsPending(Atom selection) const
{
    return std::any_of(m_abandoned.cbegin(), m_abandoned.cend(), [selection](const Abandoned &a) {
        return a.incremental && a.selection == selection && !a.expiry.hasExpired();
    });
}

// Our window goes with us: a transfer still running would leave its owner
// waiting for us, or make it fail on a window that is gone.
void SelectionTransfer::finishDrains(const QDeadlineTimer &deadline)
{
    const auto running = [this] {
        return std::any_of(m_abandoned.cbegin(), m_abandoned.cend(),
                           [](const Abandoned &a) { return a.incremental && !a.expiry.hasExpired(); });
    };
    processEvents();
    while (running() && waitForEvent(deadline))
        processEvents();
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

bool SelectionTransfer::remembered(const Remembered &memory, Atom selection, Window current) const
{
    return selection == m_clipboard && watchesOwners() && memory.valid && memory.owner == current
           && memory.changes == m_owners.changes(selection);
}

SelectionTransfer::Result SelectionTransfer::readText(Atom selection, const QDeadlineTimer &deadline, QString *text)
{
    text->clear();
    const Window current = owner(selection);
    if (current == None)
        return Result::NoOwner;
    // Its text, or that it has none we take, stays what it was until the
    // next change; PRIMARY changes while its owner keeps it.
    if (remembered(m_clipboardText, selection, current)) {
        *text = m_clipboardText.text;
        return m_clipboardText.result;
    }
    const quint64 changes = m_owners.changes(selection);
    const Result result = readCurrentText(selection, current, deadline, text);
    if (selection == m_clipboard && (result == Result::Ok || result == Result::Refused || result == Result::TooLarge))
        m_clipboardText = {true, current, changes, result, *text};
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
    if (remembered(m_clipboardSave, selection, current))
        return m_clipboardSave.result;
    const quint64 changes = m_owners.changes(selection);
    const Result result = readAllTargets(selection, deadline, contents);
    if (selection == m_clipboard && result == Result::TooLarge)
        m_clipboardSave = {true, current, changes, result, QString()};
    return result;
}

SelectionTransfer::Result SelectionTransfer::readAllTargets(Atom selection, const QDeadlineTimer &deadline,
                                                            SelectionContents *contents)
{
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
    // An owner that sends in pieces may serve one requestor at a time: the
    // rest of what we gave up on goes first.
    while (drainsPending(selection) && waitForEvent(deadline))
        processEvents();
    if (drainsPending(selection))
        return Result::NoTime;

    const Atom property = freeProperty();
    m_request = Request();
    m_request.active = true;
    m_request.selection = selection;
    m_request.target = target;
    m_request.property = property;
    XConvertSelection(m_display, selection, target, property, m_window, CurrentTime);
    XFlush(m_display);

    Result result = Result::Ok;
    bool abandoned = false;
    while (!m_request.arrived && waitForEvent(deadline))
        processEvents();
    if (!m_request.arrived) {
        m_silent.insert(selection, {current, changes});
        abandon(selection, target, property, false);
        abandoned = true;
        result = Result::TimedOut;
    } else if (m_request.replyProperty == None) {
        result = Result::Refused;
    } else {
        bool empty = false;
        out->target = target;
        result = readProperty(property, cap, out, &empty);
        if (result == Result::Ok && out->type == m_incr) {
            // Its first answer says how much will come, at least; some
            // owners (xclip) say nothing.
            const auto *least = reinterpret_cast<const long *>(out->data.constData());
            if (out->format == 32 && out->data.size() >= int(sizeof(long)) && qsizetype(*least) > cap)
                result = Result::TooLarge;
            else
                result = readIncrements(property, deadline, cap, out);
            if (result != Result::Ok) {
                // Asked for, the rest comes whether we want it or not.
                abandon(selection, target, property, true);
                abandoned = true;
            }
        }
    }
    m_request.active = false;
    m_request.incremental = false;
    if (result != Result::Ok && !abandoned)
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
        // The owner has answered, and is alive: what it cannot send in our
        // time is more than we take.
        if (!m_request.chunkReady)
            return Result::TooLarge;
        m_request.chunkReady = false;
        TargetData chunk;
        bool empty = false;
        const Result result = readProperty(property, cap - out->data.size(), &chunk, &empty);
        if (result != Result::Ok || empty)
            return result;
        out->type = chunk.type;
        out->format = chunk.format;
        out->data += chunk.data;
        if (deadline.hasExpired())
            return Result::TooLarge;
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
