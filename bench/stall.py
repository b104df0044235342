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

from Xlib import X, XK, display
from Xlib.ext import xtest


def now_ms():
    return time.monotonic_ns() / 1e6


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
    alt = d.keysym_to_keycode(XK.string_to_keysym("Alt_L"))
    two = d.keysym_to_keycode(XK.string_to_keysym("2"))

    def fake(kind, detail=0, **kw):
        xtest.fake_input(d, kind, detail, **kw)
        d.sync()

    def alt2():
        for code in (alt, two):
            fake(X.KeyPress, code)
        for code in (two, alt):
            fake(X.KeyRelease, code)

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
        time.sleep(0.4)
        fake(X.MotionNotify, x=x0, y=y)
        time.sleep(0.02)
        fake(X.ButtonPress, 1)
        time.sleep(0.02)
        fake(X.MotionNotify, x=(x0 + x1) // 2, y=y)
        time.sleep(0.02)
        fake(X.MotionNotify, x=x1, y=y)
        time.sleep(0.02)
        while watch.pending_events():
            watch.next_event()
        fake(X.ButtonRelease, 1)
        released = now_ms()
        alt2()
        mapped = wait_indicator(5)
        if mapped is None:
            sys.exit(f"stall: sample {i}: Alt+2 showed no indicator")
        holds.append(mapped - released)
        # Capture is off now: wait out the animation, switch it back on.
        time.sleep(1.3)
        alt2()
        if wait_indicator(5) is None:
            sys.exit(f"stall: sample {i}: the second Alt+2 showed no indicator")
        time.sleep(1.3)
        fake(X.MotionNotify, x=1270, y=1010)  # away, so the popup hides
    holds.sort()
    print(f"median {holds[len(holds) // 2]:.0f} ms, max {holds[-1]:.0f} ms over {len(holds)} captures")


if __name__ == "__main__":
    main()
