// An owner that sends in pieces waits for us to take each one. xclip serves
// nobody else meanwhile, not even after we have gone; leaving the piece
// wedges it, and a window of ours that goes away makes it die of the error
// its next piece brings, the user's clipboard with it. GTK and Qt owners
// serve others meanwhile and give up on a transfer after a while. Draining
// releases all three, and at once: each piece is taken away unread, so it
// stays on the server and only its size crosses over. An owner that never
// stops is given up on all the same.

#include "desktop.h"

#include "transferdrain.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace platform::x11 {

namespace {

// From the owner's answer; ample for any owner to send 256 MiB.
constexpr int kDrainMs = 5000;
constexpr qsizetype kDrainBytes = qsizetype(256) << 20;
// Requests not answered yet cost nothing while they wait, and an owner that
// was only stopped for a while answers them in the end: the latest are kept.
constexpr int kUnanswered = 16;

} // namespace

TransferDrain::TransferDrain()
{
    m_expiry.setSingleShot(true);
    QObject::connect(&m_expiry, &QTimer::timeout, [this] { expire(); });
}

TransferDrain::~TransferDrain() = default;

void TransferDrain::add(std::unique_ptr<Transfer> transfer, Window owner, quint64 changes, TransferResult result)
{
    const auto unanswered = [](const Drain &drain) { return !drain.transfer->answered(); };
    if (!transfer->answered() && std::count_if(m_drains.cbegin(), m_drains.cend(), unanswered) >= kUnanswered)
        giveUp(std::find_if(m_drains.begin(), m_drains.end(), unanswered));
    m_drains.push_back({std::move(transfer), owner, changes, result, QDeadlineTimer(QDeadlineTimer::Forever)});
    advance(m_drains.end() - 1); // the owner may have sent more already
}

bool TransferDrain::handle(const XEvent &event)
{
    auto drain = m_drains.begin();
    while (drain != m_drains.end() && !drain->transfer->handle(event))
        ++drain;
    if (drain == m_drains.end())
        return false;
    advance(drain);
    return true;
}

void TransferDrain::advance(std::vector<Drain>::iterator drain)
{
    if (drain->transfer->answered() && drain->end.isForever()) {
        drain->end = QDeadlineTimer(kDrainMs);
        scheduleExpiry();
    }
    if (drain->transfer->pieceReady())
        drain->bytes += drain->transfer->discard();
    if (drain->transfer->done())
        m_drains.erase(drain); // its owner is free again
    else if (drain->bytes > kDrainBytes || drain->end.hasExpired())
        giveUp(drain);
}

void TransferDrain::giveUp(std::vector<Drain>::iterator drain)
{
    const Atom selection = drain->transfer->selection();
    // An owner that never answered was warned about when it did not.
    if (drain->transfer->answered()) {
        const char *name = selection == XA_PRIMARY ? "PRIMARY" : "CLIPBOARD";
        qCDebug(lcDesktop).nospace() << "Gave up on the rest of " << name << " from window 0x" << Qt::hex
                                     << drain->owner << Qt::dec << " after " << kDrainMs - drain->end.remainingTime()
                                     << " ms and " << drain->bytes << " bytes: not asked again until it takes "
                                     << name << " anew";
    }
    const auto givenUp = m_givenUp.constFind(selection);
    if (givenUp == m_givenUp.constEnd() || givenUp->changes <= drain->changes)
        m_givenUp.insert(selection, {drain->owner, drain->changes, drain->result});
    drain->transfer->leaveToOwner();
    m_drains.erase(drain);
}

void TransferDrain::scheduleExpiry()
{
    qint64 next = -1;
    for (const Drain &drain : m_drains) {
        if (!drain.end.isForever())
            next = next < 0 ? drain.end.remainingTime() : std::min(next, drain.end.remainingTime());
    }
    if (next >= 0)
        m_expiry.start(int(next) + 1);
}

// For owners that fall silent halfway: no event comes to end their drain.
void TransferDrain::expire()
{
    for (std::size_t i = 0; i < m_drains.size();) {
        if (m_drains[i].end.hasExpired())
            giveUp(m_drains.begin() + qptrdiff(i));
        else
            ++i;
    }
    scheduleExpiry();
}

std::optional<TransferResult> TransferDrain::heldBack(Atom selection, Window owner, quint64 changes) const
{
    for (const Drain &drain : m_drains) {
        if (drain.transfer->selection() == selection && drain.owner == owner && drain.changes == changes)
            return drain.result;
    }
    const auto givenUp = m_givenUp.constFind(selection);
    if (givenUp != m_givenUp.constEnd() && givenUp->owner == owner && givenUp->changes == changes)
        return givenUp->result;
    return std::nullopt;
}

bool TransferDrain::sending() const
{
    return std::any_of(m_drains.cbegin(), m_drains.cend(),
                       [](const Drain &drain) { return drain.transfer->incremental(); });
}

} // namespace platform::x11
