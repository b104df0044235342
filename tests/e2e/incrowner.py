#!/usr/bin/python3
"""A selection owner that answers every text request in pieces (INCR), and
misbehaves as it does so: for the tests and benches of dragdict's transfers.

  incrowner.py MODE [--selection PRIMARY|CLIPBOARD] [--piece BYTES]

  endless  a piece on each deletion of the last, never the empty one, after
           announcing 1 GiB
  slow     a piece 4 s after each deletion, never the empty one
  quiet    the first piece, then nothing
  lose     three pieces and the empty one, but the second overwrites the
           first before the requestor has taken it; no size announced
  short    three pieces and the empty one, after announcing six

TARGETS is answered at once, in one piece. The owner takes the selection as
it starts and again on each SIGUSR1. It writes to its standard output
"owner 0x<window>" once, "taken" on each take, "request <target>" on each
request, "left <bytes> <seconds>" when the requestor has left a piece
untaken for 2 s (the bytes of the pieces written so far, the seconds since
the request), and "finished <bytes>" when it has taken the empty piece.
"""

import argparse
import os
import select
import signal
import time

from Xlib import X, Xatom, display, error
from Xlib.protocol import event

SLOW_S = 4.0
LEFT_S = 2.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["endless", "slow", "quiet", "lose", "short"])
    ap.add_argument("--selection", default="PRIMARY", choices=["PRIMARY", "CLIPBOARD"])
    # Without BIG-REQUESTS (python-xlib has none) a request carries 256 KiB.
    ap.add_argument("--piece", type=int, default=200000)
    args = ap.parse_args()

    d = display.Display()
    atom = d.intern_atom
    selection = atom(args.selection)
    incr, targets, utf8 = atom("INCR"), atom("TARGETS"), atom("UTF8_STRING")
    texts = {utf8, Xatom.STRING, atom("TEXT")}
    owner = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    owner.set_wm_name("dragdict-e2e-incr-owner")
    piece = b"x" * args.piece

    def say(line):
        print(line, flush=True)

    take = [True]
    # The signal wakes the loop through this pipe.
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_w, False)
    signal.set_wakeup_fd(wake_w)
    signal.signal(signal.SIGUSR1, lambda *_: take.__setitem__(0, True))
    say(f"owner 0x{owner.id:x}")

    transfers = {}  # (requestor, property) -> state

    class Transfer:
        def __init__(self, window, prop):
            self.window, self.prop = window, prop
            self.sent = 0
            self.pieces = 0
            self.due = None  # when the next piece goes out (slow)
            self.started = time.monotonic()
            self.untaken = None  # since when the last piece waits
            self.last = False  # the empty piece is written

    def write(t, data):
        t.window.change_property(t.prop, utf8, 8, data, onerror=error.CatchError())
        t.sent += len(data)
        t.pieces += 1
        t.untaken = time.monotonic()

    def next_piece(t):
        """The requestor took the last piece: what comes next."""
        if args.mode == "endless":
            write(t, piece)
        elif args.mode == "slow":
            t.due = time.monotonic() + SLOW_S
        elif args.mode == "quiet":
            if t.pieces == 0:
                write(t, piece)
        elif t.pieces < 3:
            write(t, piece)
            if args.mode == "lose" and t.pieces == 1:
                write(t, piece[: len(piece) // 2])  # before the first is taken
        elif not t.last:
            write(t, b"")
            t.last = True
        else:
            say(f"finished {t.sent}")
            del transfers[(t.window.id, t.prop)]

    while True:
        if take[0]:
            take[0] = False
            owner.set_selection_owner(selection, X.CurrentTime)
            d.sync()
            say("taken")
        now = time.monotonic()
        for t in transfers.values():
            if t.due is not None and now >= t.due:
                t.due = None
                write(t, piece)
            elif t.untaken is not None and now - t.untaken >= LEFT_S:
                t.untaken = None
                say(f"left {t.sent} {now - t.started:.1f}")
        d.flush()
        timeout = 0.5
        dues = [t.due for t in transfers.values() if t.due is not None]
        if dues:
            timeout = max(0, min(timeout, min(dues) - now))
        if d.pending_events():  # read already, with an earlier reply
            timeout = 0
        ready, _, _ = select.select([d.fileno(), wake_r], [], [], timeout)
        if wake_r in ready:
            os.read(wake_r, 64)
        while d.pending_events():
            e = d.next_event()
            if e.type == X.SelectionRequest:
                target = d.get_atom_name(e.target)
                say(f"request {target}")
                prop = e.property or e.target
                answer = prop
                if e.target == targets:
                    e.requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8, Xatom.STRING],
                                                onerror=error.CatchError())
                elif e.target in texts:
                    t = Transfer(e.requestor, prop)
                    transfers[(e.requestor.id, prop)] = t
                    e.requestor.change_attributes(event_mask=X.PropertyChangeMask, onerror=error.CatchError())
                    # A lower bound of the size; xclip gives none.
                    announced = {"endless": [1 << 30], "short": [6 * len(piece)], "lose": []}.get(
                        args.mode, [3 * len(piece)])
                    e.requestor.change_property(prop, incr, 32, announced, onerror=error.CatchError())
                    t.untaken = time.monotonic()
                else:
                    answer = X.NONE
                e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor,
                                                             selection=e.selection, target=e.target,
                                                             property=answer),
                                       onerror=error.CatchError())
            elif e.type == X.PropertyNotify and e.state == X.PropertyDelete:
                t = transfers.get((e.window.id, e.atom))
                if t is not None:
                    t.untaken = None
                    next_piece(t)


if __name__ == "__main__":
    main()
