#!/usr/bin/python3
"""bench/stalls' X client: how long a capture holds dragdict's event loop.

Drags over the given line through XTEST, and right after the release, once
the X server has handled it, types Alt+2. dragdict answers Alt+2 by mapping
its 200x200 indicator, which it can only do once the capture has let go of
its event loop: release -> indicator mapped is that hold, plus the usual cost
of showing the indicator (the figure with well-behaved programs).
Prints one line: median and maximum in milliseconds.
"""

import argparse
import select
import sys
import time

from Xlib import X, display

from xgesture import Gestures, drain, now_ms


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--line", type=int, nargs=3, required=True, metavar=("X0", "X1", "Y"))
    ap.add_argument("--samples", type=int, default=10)
    args = ap.parse_args()
    x0, x1, y = args.line

    d = display.Display()
    watch = display.Display()
    watch.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    watch.sync()
    g = Gestures(d)

    def wait_indicator(timeout_s):
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            while watch.pending_events():
                event = watch.next_event()
                if event.type != X.MapNotify:
                    continue
                try:
                    geo = event.window.get_geometry()
                except Exception:
                    continue
                if (geo.width, geo.height) == (200, 200):
                    return now_ms()
            select.select([watch.fileno()], [], [], 0.01)
        return None

    holds = []
    for i in range(args.samples):
        released = g.drag(x0, x1, y, before_release=lambda: drain(watch))
        g.alt2()
        mapped = wait_indicator(5)
        if mapped is None:
            sys.exit(f"stall: sample {i}: Alt+2 showed no indicator")
        holds.append(mapped - released)
        # Capture is off now: wait out the animation, switch it back on.
        time.sleep(1.3)
        g.alt2()
        if wait_indicator(5) is None:
            sys.exit(f"stall: sample {i}: the second Alt+2 showed no indicator")
        time.sleep(1.3)
        g.away()
    holds.sort()
    print(f"median {holds[len(holds) // 2]:.0f} ms, max {holds[-1]:.0f} ms over {len(holds)} captures")


if __name__ == "__main__":
    main()
