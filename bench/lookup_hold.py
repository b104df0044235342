#!/usr/bin/python3
"""bench/faults' X client: how long each lookup holds dragdict's event loop,
and how long it takes to end.

For each sample: drags over the given line through XTEST, so that dragdict
looks the text up, and then, until the lookup has ended (the count of lines
matching --end in dragdict's log has grown), keeps dragdict's indicator on
screen with Alt+2 and pings it without pause. Each ping is a _NET_WM_PING
client message, which Qt answers from its event loop; its round trip is the
longest the loop was held while it was out (plus the cost of one answer,
about 0.1 ms). Alt+2 itself is timed too, press to indicator mapped, as
bench/stalls does; that includes showing the indicator (about 8 ms). An even number of Alt+2 leaves capture on.
Prints one line per lookup and a summary line.
"""

import argparse
import select
import sys
import time

from Xlib import X, display, error
from Xlib.protocol import event as xevent

from xgesture import Gestures, drain, now_ms


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--line", type=int, nargs=3, required=True, metavar=("X0", "X1", "Y"))
    ap.add_argument("--samples", type=int, default=10)
    ap.add_argument("--log", required=True, help="dragdict's log")
    ap.add_argument("--end", required=True, help="text of the log line that ends a lookup")
    ap.add_argument("--timeout", type=float, default=30, help="seconds a lookup may take")
    args = ap.parse_args()
    x0, x1, y = args.line

    d = display.Display()
    watch = display.Display()
    root = watch.screen().root
    # Maps of top-level windows, and Qt's answers to pings (sent to the root
    # window for StructureNotify).
    root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
    watch.sync()
    protocols = d.intern_atom("WM_PROTOCOLS")
    ping_atom = d.intern_atom("_NET_WM_PING")
    g = Gestures(d)

    def ends_in_log():
        with open(args.log, errors="replace") as f:
            return sum(1 for line in f if args.end in line)

    indicator = None  # the mapped indicator window, or None

    def events(timeout_s):
        """Handles the watcher's events for up to timeout_s; returns the
        (kind, value) pairs of interest: ("map", window), ("unmap", window),
        ("pong", serial)."""
        got = []
        deadline = time.monotonic() + timeout_s
        while True:
            while watch.pending_events():
                e = watch.next_event()
                if e.type == X.MapNotify:
                    try:
                        geo = e.window.get_geometry()
                    except Exception:
                        continue
                    if (geo.width, geo.height) == (200, 200):
                        got.append(("map", e.window.id))
                elif e.type == X.UnmapNotify:
                    got.append(("unmap", e.window.id))
                elif e.type == X.ClientMessage and e.client_type == protocols:
                    fmt, data = e.data
                    if data[0] == ping_atom:
                        got.append(("pong", data[1]))
            if got or time.monotonic() >= deadline:
                return got
            select.select([watch.fileno()], [], [], max(0, min(0.005, deadline - time.monotonic())))

    serial = 1000
    ends_before = ends_in_log()
    results = []
    for i in range(args.samples):
        released = g.drag(x0, x1, y, before_release=lambda: drain(watch))

        toggles = 0
        pressed = g.alt2()
        toggles += 1
        key_holds, pings = [], []
        ended_at = None
        while True:
            if indicator is None:
                for kind, value in events(5):
                    if kind == "map":
                        indicator = value
                        key_holds.append(now_ms() - pressed)
                if indicator is None:
                    sys.exit(f"lookup_hold: sample {i}: Alt+2 showed no indicator")
            # One ping at a time: its round trip bounds the hold it met.
            serial += 1
            win = d.create_resource_object("window", indicator)
            msg = xevent.ClientMessage(window=win, client_type=protocols,
                                       data=(32, [ping_atom, serial, indicator, 0, 0]))
            sent = now_ms()
            # The indicator may have gone since its unmap was last looked for.
            win.send_event(msg, event_mask=0, onerror=error.CatchError(error.BadWindow))
            d.flush()
            answered = False
            while not answered:
                got = events(5)
                if not got:
                    break
                for kind, value in got:
                    if kind == "pong" and value == serial:
                        pings.append(now_ms() - sent)
                        answered = True
                    elif kind == "unmap" and value == indicator:
                        indicator = None
            if not answered and indicator is not None:
                sys.exit(f"lookup_hold: sample {i}: a ping went unanswered for 5 s")
            if ended_at is None and ends_in_log() > ends_before + i:
                ended_at = now_ms()
            if ended_at is None and now_ms() - released > args.timeout * 1000:
                sys.exit(f"lookup_hold: sample {i}: the lookup did not end within {args.timeout} s")
            if indicator is None:
                # The animation is over: once the lookup has ended and
                # capture is back on, the sample is done; else show it again.
                if ended_at is not None and toggles % 2 == 0:
                    break
                pressed = g.alt2()
                toggles += 1
            else:
                time.sleep(0.002)
        results.append((ended_at - released, max(key_holds), max(pings), len(pings)))
        print(f"lookup {i + 1}: ended {ended_at - released:.0f} ms after the release; "
              f"{len(pings)} pings, longest {max(pings):.1f} ms; Alt+2 to indicator up to {max(key_holds):.1f} ms")
        g.away()
    ends = sorted(r[0] for r in results)
    print(f"summary: {len(results)} lookups ended {ends[len(ends) // 2]:.0f} ms (median), "
          f"{ends[-1]:.0f} ms (max) after the release; longest ping {max(r[2] for r in results):.1f} ms "
          f"of {sum(r[3] for r in results)}; Alt+2 to indicator up to {max(r[1] for r in results):.1f} ms")


if __name__ == "__main__":
    main()
