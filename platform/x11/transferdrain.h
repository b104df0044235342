#pragma once

// Include after any Qt header (see errortrap.h).

#include <QMap>
#include <QTimer>

#include "transfer.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform::x11 {

// Transfers we stopped waiting for, seen through from the event loop: an
// answer may still come, and one in pieces comes whether we want it or not.
// What an owner sends is drained for at most 5 s from its answer and 256 MiB;
// an owner still sending then is not asked again until it takes the
// selection anew.
class TransferDrain
{
public:
    TransferDrain();
    ~TransferDrain();
    TransferDrain(const TransferDrain &) = delete;
    TransferDrain &operator=(const TransferDrain &) = delete;

    // Takes over `transfer`, asked of `owner` after the selection's
    // `changes`-th change of hands, which we gave up on with `result`.
    void add(std::unique_ptr<Transfer> transfer, Window owner, quint64 changes, TransferResult result);
    // Takes an event of a drained transfer; false for any other.
    bool handle(const XEvent &event);

    // Why the owner is not to be asked now: it still owes us an earlier
    // answer, or we gave up on it since it took the selection. It may serve
    // one requestor at a time (xclip), and another request would only wait.
    std::optional<TransferResult> heldBack(Atom selection, Window owner, quint64 changes) const;
    // Whether an owner is sending us pieces, and waits for us to take them.
    bool sending() const;

private:
    struct Drain
    {
        std::unique_ptr<Transfer> transfer;
        Window owner;
        quint64 changes;
        TransferResult result;
        QDeadlineTimer end; // forever until the owner answers
        qsizetype bytes = 0;
    };
    struct GivenUp
    {
        Window owner = None;
        quint64 changes = 0;
        TransferResult result = TransferResult::Ok;
    };

    void advance(std::vector<Drain>::iterator drain);
    void giveUp(std::vector<Drain>::iterator drain);
    void scheduleExpiry();
    void expire();

    std::vector<Drain> m_drains;
    QMap<Atom, GivenUp> m_givenUp; // the last owner of each selection given up on
    QTimer m_expiry;
};

} // namespace platform::x11
