#include "desktop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QX11Info>

#include "x11selection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <climits>

namespace platform::x11 {

namespace {

// A text bigger than this is no selection anyone looks up.
constexpr qsizetype kTextCap = 4 << 20;
// All targets of a clipboard we keep to put back.
constexpr qsizetype kContentsCap = 64 << 20;
// Less time than this left, and we do not ask at all.
constexpr qint64 kFairWaitMs = 20;

// Whether the server time `a` is not before `b` (the clock wraps after 49 days).
bool notBefore(Time a, Time b)
{
    return std::int32_t(quint32(a) - quint32(b)) >= 0;
}

// Bytes per item of a property in Xlib's client layout.
int itemSize(int format)
{
    return format == 32 ? int(sizeof(long)) : format == 16 ? int(sizeof(short)) : 1;
}

} // namespace

SelectionTransfer::SelectionTransfer(Display *display)
    : m_display(display), m_root(DefaultRootWindow(display))
{
    auto atom = [display](const char *name) { return XInternAtom(display, name, False); };
    m_clipboard = atom("CLIPBOARD");
    m_utf8String = atom("UTF8_STRING");
    m_incr = atom("INCR");
    m_targets = atom("TARGETS");
    m_timestamp = atom("TIMESTAMP");
    m_multiple = atom("MULTIPLE");
    m_saveTargets = atom("SAVE_TARGETS");
    m_delete = atom("DELETE");
    m_stamp = atom("DRAGDICT_TIMESTAMP");
    const char *names[] = {"DRAGDICT_SELECTION", "DRAGDICT_SELECTION_1", "DRAGDICT_SELECTION_2",
                           "DRAGDICT_SELECTION_3"};
    for (int i = 0; i < 4; ++i)
        m_properties[i] = atom(names[i]);

    m_window = XCreateSimpleWindow(display, m_root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, m_window, PropertyChangeMask);

    // What one request can carry: we serve every target in one piece.
    const long maxRequest = XExtendedMaxRequestSize(display) ? XExtendedMaxRequestSize(display)
                                                             : XMaxRequestSize(display);
    m_maxServed = qsizetype(maxRequest) * 4 - 1024;

    int eventBase = 0;
    int errorBase = 0;
    if (XFixesQueryExtension(display, &eventBase, &errorBase)) {
        m_xfixesEventBase = eventBase;
        for (Atom selection : {Atom(XA_PRIMARY), m_clipboard}) {
            XFixesSelectSelectionInput(display, m_root, selection,
                                       XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                           | XFixesSelectionClientCloseNotifyMask);
            // From here on the notifications keep this up to date.
            m_watch[selection].owner = XGetSelectionOwner(display, selection);
        }
    }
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
    if (m_xfixesEventBase >= 0 && event.type == m_xfixesEventBase + XFixesSelectionNotify) {
        const auto &change = reinterpret_cast<const XFixesSelectionNotifyEvent &>(event);
        Watch &watch = m_watch[change.selection];
        ++watch.changes;
        watch.owner = change.subtype == XFixesSetSelectionOwnerNotify ? change.owner : None;
        // A window giving up the selection (owner None) has nothing to copy.
        // When it happened, not the time the owner claims: some (GTK) give
        // the time of an older event.
        if (watch.owner != None) {
            watch.takenAt = change.timestamp;
            watch.taken = true;
        }
        return;
    }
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
        serve(event.xselectionrequest);
        return;
    case SelectionClear:
        if (event.xselectionclear.window == m_window)
            m_served.remove(event.xselectionclear.selection);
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
    return m_watch.value(selection).owner;
}

bool SelectionTransfer::waitForPrimaryTakenSince(Time since, const QDeadlineTimer &deadline)
{
    if (m_xfixesEventBase < 0)
        return false;
    processEvents();
    for (;;) {
        const Watch watch = m_watch.value(XA_PRIMARY);
        if (watch.taken && notBefore(watch.takenAt, since))
            return true;
        if (!waitForEvent(deadline))
            return false;
        processEvents();
    }
}

bool SelectionTransfer::ownedByQt(Window owner) const
{
    xcb_connection_t *connection = QX11Info::connection();
    if (!connection || owner == None)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    return (owner & ~Window(setup->resource_id_mask)) == setup->resource_id_base;
}

bool SelectionTransfer::sameClient(Window a, Window b)
{
    // The server hands every client ids that differ from the others' in the
    // bits above the mask, which is the same for all of them.
    xcb_connection_t *connection = QX11Info::connection();
    if (!connection || a == None || b == None)
        return false;
    const Window mask = xcb_get_setup(connection)->resource_id_mask;
    return (a & ~mask) == (b & ~mask);
}

bool SelectionTransfer::ownedByUs(Atom selection)
{
    return m_served.contains(selection) && owner(selection) == m_window;
}

QString SelectionTransfer::describe(Window window) const
{
    QString text = QStringLiteral("0x%1").arg(window, 0, 16);
    // Asked of the server, never of the window's program, which may be stuck.
    ErrorTrap trap(m_display);
    XClassHint hint{};
    if (XGetClassHint(m_display, window, &hint)) {
        XPtr<char> instance(hint.res_name);
        XPtr<char> cls(hint.res_class);
        text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(hint.res_class));
    } else {
        char *name = nullptr;
        if (XFetchName(m_display, window, &name) && name) {
            XPtr<char> owned(name);
            text += QStringLiteral(" (\"%1\")").arg(QString::fromLocal8Bit(name));
        }
    }
    trap.sync();
    return text;
}

SelectionTransfer::Result SelectionTransfer::readText(Atom selection, const QDeadlineTimer &deadline, QString *text)
{
    text->clear();
    const Window current = owner(selection);
    if (current == None)
        return Result::NoOwner;
    // Owners take CLIPBOARD anew with every copy, so its text stays what it
    // was until the next change; PRIMARY changes while its owner keeps it.
    const quint64 changes = m_watch.value(selection).changes;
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
        const QVector<TargetData> targets = m_served.value(selection).contents.targets;
        for (const TargetData &data : targets) {
            if (data.format == 8 && (data.target == m_utf8String || data.target == XA_STRING)) {
                *text = data.target == m_utf8String ? QString::fromUtf8(data.data) : QString::fromLatin1(data.data);
                return Result::Ok;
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
        *text = target == m_utf8String ? QString::fromUtf8(data.data) : QString::fromLatin1(data.data);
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
    if (current == m_window && m_served.contains(selection)) {
        *contents = m_served.value(selection).contents;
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
    const quint64 changes = m_watch.value(selection).changes;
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
            // In pieces: each one we delete makes the owner write the next,
            // until an empty one.
            out->type = None;
            out->data.clear();
            m_request.incremental = true;
            for (;;) {
                while (!m_request.chunkReady && waitForEvent(deadline))
                    processEvents();
                if (!m_request.chunkReady) {
                    m_silent.insert(selection, {current, changes});
                    result = Result::TimedOut;
                    break;
                }
                m_request.chunkReady = false;
                TargetData chunk;
                result = readProperty(property, cap - out->data.size(), &chunk, &empty);
                if (result != Result::Ok || empty)
                    break;
                out->type = chunk.type;
                out->format = chunk.format;
                out->data += chunk.data;
            }
        }
    }
    m_request.active = false;
    m_request.incremental = false;
    if (result != Result::Ok)
        XDeleteProperty(m_display, m_window, property);
    return result;
}

SelectionTransfer::Result SelectionTransfer::readProperty(Atom property, qsizetype cap, TargetData *out, bool *empty)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const long longs = long(std::max<qsizetype>(cap, 0) / 4 + 1);
    const int status = XGetWindowProperty(m_display, m_window, property, 0, longs, True, AnyPropertyType, &type,
                                          &format, &count, &after, &data);
    XPtr<unsigned char> owned(data);
    if (status != Success || type == None)
        return Result::Refused;
    const qsizetype bytes = qsizetype(count) * itemSize(format);
    if (after > 0 || bytes > cap) {
        // Not deleted when cut short: take it away, or the owner waits on it.
        XDeleteProperty(m_display, m_window, property);
        return Result::TooLarge;
    }
    out->type = type;
    out->format = format;
    out->data = QByteArray(reinterpret_cast<const char *>(data), int(bytes));
    *empty = count == 0;
    return Result::Ok;
}

// A timestamp from the server, for taking a selection the way the rules
// between clients ask: a zero-length append to one of our properties. Other
// events stay queued meanwhile.
Time SelectionTransfer::serverTime()
{
    XChangeProperty(m_display, m_window, m_stamp, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
    const QDeadlineTimer deadline(100);
    for (;;) {
        XEvent event;
        if (XCheckIfEvent(m_display, &event, &SelectionTransfer::isStamp, reinterpret_cast<XPointer>(this)))
            return event.xproperty.time;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return CurrentTime;
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        poll(&fd, 1, int(left));
    }
}

Bool SelectionTransfer::isStamp(Display *, XEvent *event, XPointer self)
{
    const auto *transfer = reinterpret_cast<const SelectionTransfer *>(self);
    return event->type == PropertyNotify && event->xproperty.window == transfer->m_window
           && event->xproperty.atom == transfer->m_stamp;
}

void SelectionTransfer::own(Atom selection, const SelectionContents &contents)
{
    const Time now = serverTime();
    if (!contents.owned) {
        m_served.remove(selection);
        XSetSelectionOwner(m_display, selection, None, now);
        XFlush(m_display);
        return;
    }
    m_served.insert(selection, {contents, now});
    XSetSelectionOwner(m_display, selection, m_window, now);
    if (XGetSelectionOwner(m_display, selection) != m_window) {
        m_served.remove(selection);
        qCWarning(lcDesktop) << "Could not take the selection back to put its contents back";
    }
}

void SelectionTransfer::serve(const XSelectionRequestEvent &request)
{
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = m_display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;

    // Clients from before the rules between clients give no property.
    const Atom property = request.property != None ? request.property : request.target;
    const auto served = m_served.constFind(request.selection);
    ErrorTrap trap(m_display);
    if (request.owner == m_window && served != m_served.constEnd()
        && (request.time == CurrentTime || notBefore(request.time, served->since))) {
        const SelectionContents &contents = served->contents;
        if (request.target == m_targets) {
            QVector<long> atoms{long(m_targets), long(m_timestamp)};
            for (const TargetData &data : contents.targets)
                atoms.append(long(data.target));
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(atoms.constData()), atoms.size());
            reply.property = property;
        } else if (request.target == m_timestamp) {
            const long time = long(served->since);
            XChangeProperty(m_display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&time), 1);
            reply.property = property;
        } else {
            for (const TargetData &data : contents.targets) {
                if (data.target != request.target)
                    continue;
                XChangeProperty(m_display, request.requestor, property, data.type, data.format, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(data.data.constData()),
                                data.data.size() / itemSize(data.format));
                reply.property = property;
                break;
            }
        }
    }
    XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
    trap.sync();
}

} // namespace platform::x11
