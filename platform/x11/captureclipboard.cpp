#include "desktop.h"

#include <QTimer>

#include "captureclipboard.h"
#include "clients.h"
#include "handles.h"
#include "windowtree.h"

#include <X11/Xatom.h>

namespace platform::x11 {

namespace {

// The budget of a turn: whoever owns a selection may never answer, and the
// GUI thread waits meanwhile.
constexpr int kTurnBudgetMs = 300;
// Within it: how long the copy message waits for the window under the
// pointer to publish its selection, which leaves the rest for reading it;
// and how long reading the clipboard's text may take.
constexpr int kSelectionSettleMs = 150;
constexpr int kClipboardTextMs = 100;

QDeadlineTimer earlier(const QDeadlineTimer &a, qint64 ms)
{
    const QDeadlineTimer b(ms);
    return b < a ? b : a;
}

// The copy message leaves CLIPBOARD alone here: nothing to put back. What it
// found tells whether it copied.
class UntouchedClipboard final : public ClipboardSnapshot
{
public:
    explicit UntouchedClipboard(const CaptureClipboard::CopyMessages &messages)
        : m_messages(messages), m_before(messages.sent)
    {
    }

    void restore() override {}
    ClipboardChange change(HWND) override
    {
        return m_messages.sent != m_before ? m_messages.found : ClipboardChange::Nothing;
    }
    bool tellsWriter() const override { return true; }

private:
    const CaptureClipboard::CopyMessages &m_messages;
    quint64 m_before;
};

// CLIPBOARD as its owner offered it before a window's Ctrl+C replaced it.
// Whose copy replaced it, the new owner's program tells.
class SavedClipboard final : public ClipboardSnapshot
{
public:
    // Contents read from their owner, or, when Qt's own clipboard had them,
    // Qt's snapshot.
    SavedClipboard(SelectionTransfer *transfer, SelectionContents contents,
                   std::unique_ptr<ClipboardSnapshot> qtSaved = nullptr)
        : m_transfer(transfer),
          m_contents(std::move(contents)),
          m_qtSaved(std::move(qtSaved)),
          m_owner(transfer->owner(transfer->clipboardAtom())),
          m_changes(transfer->changes(transfer->clipboardAtom()))
    {
    }

    void restore() override
    {
        if (!changed())
            return; // the Ctrl+C copied nothing
        const Atom clipboard = m_transfer->clipboardAtom();
        if (m_qtSaved)
            m_qtSaved->restore();
        else
            m_transfer->own(clipboard, m_contents);
        // From here on, changes are judged past our own. Taking the
        // selection ended in a round trip, which brought the server's word
        // of it.
        m_transfer->processEvents();
        m_owner = m_transfer->owner(clipboard);
        m_changes = m_transfer->changes(clipboard);
    }

    ClipboardChange change(HWND window) override
    {
        if (!changed())
            return ClipboardChange::Nothing;
        const Atom clipboard = m_transfer->clipboardAtom();
        // A clipboard manager may have taken the window's copy over since:
        // any of the changes counts.
        const bool byWindow = m_transfer->watchesOwners()
                                  ? m_transfer->takenByClientSince(clipboard, m_changes, toWindow(window))
                                  : sameClient(m_transfer->owner(clipboard), toWindow(window));
        return byWindow ? ClipboardChange::Window : ClipboardChange::Other;
    }

private:
    bool changed()
    {
        const Atom clipboard = m_transfer->clipboardAtom();
        m_transfer->processEvents();
        return m_transfer->owner(clipboard) != m_owner || m_transfer->changes(clipboard) != m_changes;
    }

    SelectionTransfer *m_transfer;
    SelectionContents m_contents;
    std::unique_ptr<ClipboardSnapshot> m_qtSaved;
    Window m_owner;
    quint64 m_changes;
};

} // namespace

CaptureClipboard::CaptureClipboard(SelectionTransfer &selections, const WindowTree &tree)
    : m_selections(selections), m_tree(tree)
{
}

// The deadline that every wait of this turn of the event loop shares; the
// turn's first wait starts it.
QDeadlineTimer CaptureClipboard::turnBudget()
{
    if (!m_budgetOpen) {
        m_budgetOpen = true;
        m_warnedThisTurn = false;
        m_budget = QDeadlineTimer(kTurnBudgetMs);
        QTimer::singleShot(0, &m_turnEnd, [this] { m_budgetOpen = false; });
    }
    return m_budget;
}

// One warning of an owner that did not answer a turn: once one owner has used
// up the budget, whatever else the capture tries fails for want of time, not
// through anyone's fault.
void CaptureClipboard::reportFailure(SelectionTransfer::Result result, Atom selection, Window owner)
{
    using Result = SelectionTransfer::Result;
    if (result == Result::Ok || result == Result::NoOwner || result == Result::Refused)
        return;
    const char *name = selection == XA_PRIMARY ? "PRIMARY" : "CLIPBOARD";
    if (result == Result::NoTime || (result == Result::TimedOut && m_warnedThisTurn)) {
        qCDebug(lcDesktop) << "Gave up on" << name << ": no time left in this capture";
        return;
    }
    if (result == Result::TimedOut)
        m_warnedThisTurn = true;
    qCWarning(lcDesktop).noquote().nospace()
        << "The owner of " << name << ", window " << m_tree.describe(owner)
        << (result == Result::TimedOut     ? ", did not answer in time"
            : result == Result::Incomplete ? ", sent it incomplete"
                                           : ", offers more than we take")
        << "; going on without it";
}

// The copy message's text goes to the capture, not to CLIPBOARD: the user's
// clipboard stays theirs.
void CaptureClipboard::copyMessage(Window window, std::optional<Time> leftPress)
{
    m_handed.reset();
    ++m_copyMessages.sent;
    m_copyMessages.found = ClipboardChange::Nothing;
    const QDeadlineTimer budget = turnBudget();
    const QDeadlineTimer settle = earlier(budget, kSelectionSettleMs);
    // Programs take PRIMARY anew with each selection, also while they own
    // it: one taken at or after the press is what this drag selected.
    // Without owner notifications there is no telling, and PRIMARY is read
    // as it is.
    const auto takenSincePress = [&](const QDeadlineTimer &until) {
        return !m_selections.watchesOwners()
               || (leftPress && m_selections.waitForPrimaryTakenSince(*leftPress, until));
    };

    if (!sameClient(m_selections.owner(XA_PRIMARY), window)) {
        // Another program's PRIMARY is older than the drag, unless the
        // window takes it now: some (xterm) do so only when they handle the
        // release, which the pointer events show us first. Wait for that,
        // briefly.
        if (!takenSincePress(settle)) {
            qCDebug(lcDesktop) << "No window took PRIMARY during the drag: nothing to copy";
            return;
        }
        m_copyMessages.found = selected(readPrimary(budget), window, true);
        return;
    }
    // The window's program owns PRIMARY. Asked at once, it answers once it
    // has handled the release, by when it has taken PRIMARY anew for a new
    // selection (xterm), or at least changed its text (Tk keeps PRIMARY).
    // Some answer first and handle the release after (Qt): for those, the
    // take comes later, and the text with it.
    PrimaryText read = readPrimary(budget);
    bool fresh = takenSincePress(QDeadlineTimer(0));
    if (!fresh && !read.changed && takenSincePress(settle)) {
        read = readPrimary(budget);
        fresh = true;
    }
    m_copyMessages.found = selected(read, window, fresh);
}

// PRIMARY's text as its owner gives it now.
CaptureClipboard::PrimaryText CaptureClipboard::readPrimary(const QDeadlineTimer &budget)
{
    PrimaryText read{SelectionTransfer::Result::NoOwner, m_selections.owner(XA_PRIMARY), QString(), false};
    read.result = m_selections.readText(XA_PRIMARY, budget, &read.text);
    reportFailure(read.result, XA_PRIMARY, read.owner);
    if (read.result != SelectionTransfer::Result::Ok)
        return read;
    PrimaryRead now{read.owner, m_selections.changes(XA_PRIMARY), read.text};
    // A selection we never read may be as old as any.
    read.changed = m_lastPrimary && m_lastPrimary->owner == now.owner && m_lastPrimary->changes == now.changes
                   && m_lastPrimary->text != now.text;
    m_lastPrimary = std::move(now);
    return read;
}

// What the drag selected in `window`, from what PRIMARY gave: its text, where
// it was taken `fresh` or changed since we last read it.
ClipboardChange CaptureClipboard::selected(const PrimaryText &read, Window window, bool fresh)
{
    if (read.result == SelectionTransfer::Result::Refused && sameClient(read.owner, window)) {
        qCDebug(lcDesktop) << "The window's program has no selection: the drag selected nothing";
        return ClipboardChange::NothingSelected;
    }
    if (read.result != SelectionTransfer::Result::Ok)
        return ClipboardChange::Nothing;
    if (!fresh && !read.changed) {
        qCDebug(lcDesktop) << "The window's program kept its selection: the drag selected nothing";
        return ClipboardChange::NothingSelected;
    }
    if (read.text.trimmed().isEmpty()) {
        qCDebug(lcDesktop) << "The selection is nothing but blanks: nothing to look up";
        return ClipboardChange::NothingSelected;
    }
    m_handed = read.text;
    return ClipboardChange::Window;
}

QString CaptureClipboard::text()
{
    if (m_handed) {
        const QString text = *m_handed;
        m_handed.reset();
        return text;
    }
    QString text;
    const Atom clipboard = m_selections.clipboardAtom();
    const Window owner = m_selections.owner(clipboard);
    const SelectionTransfer::Result result =
        m_selections.readText(clipboard, earlier(turnBudget(), kClipboardTextMs), &text);
    // Too large it stays until it changes hands, and is not read again: said
    // once.
    const std::pair<Window, quint64> tooLarge{owner, m_selections.changes(clipboard)};
    if (result != SelectionTransfer::Result::TooLarge || tooLarge != m_tooLarge)
        reportFailure(result, clipboard, owner);
    if (result == SelectionTransfer::Result::TooLarge)
        m_tooLarge = tooLarge;
    return text;
}

std::unique_ptr<ClipboardSnapshot> CaptureClipboard::save(ClipboardWriter writer)
{
    if (writer == ClipboardWriter::CopyMessage)
        return std::make_unique<UntouchedClipboard>(m_copyMessages);
    // Ctrl+C: the window writes CLIPBOARD itself, and takes it from its owner.
    const Atom clipboard = m_selections.clipboardAtom();
    const Window owner = m_selections.owner(clipboard);
    if (ownedByQt(owner))
        return std::make_unique<SavedClipboard>(&m_selections, SelectionContents(), saveQtClipboard());
    SelectionContents contents;
    const SelectionTransfer::Result result = m_selections.readAll(clipboard, turnBudget(), &contents);
    if (result != SelectionTransfer::Result::Ok) {
        reportFailure(result, clipboard, owner);
        return nullptr;
    }
    return std::make_unique<SavedClipboard>(&m_selections, std::move(contents));
}

} // namespace platform::x11
