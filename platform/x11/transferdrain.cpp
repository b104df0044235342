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

// From when we stopped waiting; ample for any owner to send 256 MiB.
constexpr int kDrainMs = 5000;
constexpr qsizetype kDrainBytes = qsizetype(256) << 20;

} // namespace

TransferDrain::TransferDrain()
{
    m_expiry.setSingleShot(true);
    QObject::connect(&m_expiry, &QTimer::timeout, [this] { expire(); });
}

TransferDrain::~TransferDrain() = default;

void TransferDrain::add(std::unique_ptr<Transfer> transfer, Window owner, quint64 changes, TransferResult result)
{
    m_drains.push_back({std::move(transfer), owner, changes, result, QDeadlineTimer(kDrainMs)});
    if (!m_expiry.isActive())
        m_expiry.start(kDrainMs);
    advance(m_drains.end() - 1); // its next piece may be there already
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
    if (drain->transfer->pieceReady())
        drain->bytes += drain->transfer->discard();
    if (drain->transfer->done())
        m_drains.erase(drain); // its owner is free again
    else if (drain->bytes > kDrainBytes || drain->end.hasExpired())
        giveUp(drain);
}

void TransferDrain::giveUp(std::vector<Drain>::iterator drain)
{
    // An owner that never answered was warned about when it did not.
    if (drain->transfer->answered()) {
        const char *name = drain->transfer->selection() == XA_PRIMARY ? "PRIMARY" : "CLIPBOARD";
        qCDebug(lcDesktop).nospace() << "Gave up on the rest of " << name << " from window 0x" << Qt::hex
                                     << drain->owner << Qt::dec << " after " << kDrainMs - drain->end.remainingTime()
                                     << " ms and " << drain->bytes << " bytes: not asked again until it takes "
                                     << name << " anew";
    }
    m_givenUp.insert(drain->transfer->selection(), {drain->owner, drain->changes, drain->result});
    drain->transfer->leaveToOwner();
    m_drains.erase(drain);
}

void TransferDrain::expire()
{
    qint64 next = -1;
    for (std::size_t i = 0; i < m_drains.size();) {
        if (m_drains[i].end.hasExpired()) {
            giveUp(m_drains.begin() + qptrdiff(i));
            continue;
        }
        const qint64 left = m_drains[i].end.remainingTime();
        next = next < 0 ? left : std::min(next, left);
        ++i;
    }
    if (next >= 0)
        m_expiry.start(int(next) + 1);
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
