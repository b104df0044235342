#pragma once

// Include after any Qt header (see errortrap.h).

#include "transfer.h"

namespace platform::x11 {

// Reads an answer that comes in pieces (INCR), once `transfer` has taken its
// first property, which says so, into `out`: each piece we take makes the
// owner write the next, until an empty one. At most `cap` bytes, and no
// piece after the deadline. Whatever is not Ok leaves the owner sending.
TransferResult readIncrements(Transfer &transfer, TransferEvents &events, const QDeadlineTimer &deadline,
                              qsizetype cap, TargetData *out);

} // namespace platform::x11
