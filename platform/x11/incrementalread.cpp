#include "incrementalread.h"

namespace platform::x11 {

TransferResult readIncrements(Transfer &transfer, TransferEvents &events, const QDeadlineTimer &deadline,
                              qsizetype cap, TargetData *out)
{
    // The first property says how much will come, at least; some owners
    // (xclip) say nothing.
    qsizetype least = 0;
    if (out->format == 32 && out->data.size() >= int(sizeof(long)))
        least = qsizetype(*reinterpret_cast<const long *>(out->data.constData()));
    if (least > cap)
        return TransferResult::TooLarge;
    out->type = None;
    out->data.clear();
    for (;;) {
        while (!transfer.pieceReady() && events.waitForEvent(deadline))
            events.processEvents();
        // The owner has answered, and is alive: what it cannot send in our
        // time is more than we take.
        if (!transfer.pieceReady())
            return TransferResult::TooLarge;
        TargetData piece;
        const TransferResult result = transfer.take(cap - out->data.size(), &piece);
        // The notice of our deletion came with the piece: whether one was
        // written over before it is known now.
        events.processEvents();
        if (result == TransferResult::Refused || transfer.pieceLost())
            return TransferResult::Incomplete;
        if (result != TransferResult::Ok)
            return result;
        if (transfer.done())
            return out->data.size() < least ? TransferResult::Incomplete : TransferResult::Ok;
        out->type = piece.type;
        out->format = piece.format;
        out->data += piece.data;
        if (deadline.hasExpired())
            return TransferResult::TooLarge;
    }
}

} // namespace platform::x11
