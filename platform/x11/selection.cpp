#include "desktop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScopedValueRollback>

#include "clients.h"
#include "incrementalread.h"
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
// How long, as we go, we see through the transfers still running.
constexpr qint64 kFinishDrainsMs = 1000;

} // namespace

SelectionTransfer::SelectionTransfer(Display *display)
    : m_display(display),
      m_window(XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0)),
      m_clipboard(XInternAtom(display, "CLIPBOARD", False)),
      m_owners(display, m_clipboard),
      m_server(display, m_window),
      m_windows(display)
{
    auto atom = [display](const char *name) { return XInternAtom(display, name, False); };
    m_utf8String = atom("UTF8_STRING");
    m_targets = atom("TARGETS");
    m_timestamp = atom("TIMESTAMP");
    m_multiple = atom("MULTIPLE");
    m_saveTargets = atom("SAVE_TARGETS");
    m_delete = atom("DELETE");

    XSelectInput(display, m_window, PropertyChangeMask); // for the server's time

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

// What has come so far, not what comes meanwhile: an owner that answers each
// piece we take at once would keep us here.
void SelectionTransfer::processEvents()
{
    for (int pending = XPending(m_display); pending > 0; --pending) {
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
    if (m_owners.handle(event) || (m_current && m_current->handle(event)) || m_drains.handle(event))
        return;
    switch (event.type) {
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

// Our windows go with us: a transfer still running would leave its owner
// waiting for us, or make it fail on a window that is gone.
void SelectionTransfer::finishDrains(const QDeadlineTimer &deadline)
{
    processEvents();
    while (m_drains.sending() && waitForEvent(deadline))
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
    if (const std::optional<Result> held = m_drains.heldBack(selection, current, changes))
        return *held;
    // An owner is taken for stuck only after a fair wait, not when an
    // earlier one used up the time.
    if (!deadline.isForever() && deadline.remainingTime() < kFairWaitMs)
        return Result::NoTime;

    auto transfer = std::make_unique<Transfer>(m_display, m_windows, selection, target);
    Result result = Result::Ok;
    {
        const QScopedValueRollback<Transfer *> waitingFor(m_current, transfer.get());
        transfer->request();
        while (!transfer->answered() && waitForEvent(deadline))
            processEvents();
        if (!transfer->answered()) {
            result = Result::TimedOut;
        } else if (transfer->refused()) {
            result = Result::Refused;
        } else {
            out->target = target;
            result = transfer->take(cap, out);
            if (result == Result::Ok && transfer->incremental())
                result = readIncrements(*transfer, *this, deadline, cap, out);
        }
    }
    // Asked for, the rest comes whether we want it or not.
    if (!transfer->done())
        m_drains.add(std::move(transfer), current, changes, result);
    return result;
}

} // namespace platform::x11
