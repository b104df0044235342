"""What bench/stall.py and bench/lookup_hold.py do with the pointer and the
keyboard, through XTEST: a left-button drag along a line, ending with the
release, and Alt+2."""

import time

from Xlib import X, XK
from Xlib.ext import xtest


def now_ms():
    return time.monotonic_ns() / 1e6


def drain(watch):
    """Drops the events a watching connection has queued so far."""
    while watch.pending_events():
        watch.next_event()


class Gestures:
    def __init__(self, d):
        self.d = d
        self.alt = d.keysym_to_keycode(XK.string_to_keysym("Alt_L"))
        self.two = d.keysym_to_keycode(XK.string_to_keysym("2"))

    def fake(self, kind, detail=0, **kw):
        xtest.fake_input(self.d, kind, detail, **kw)
        self.d.sync()

    def alt2(self):
        """Types Alt+2; returns when the server has it."""
        for code in (self.alt, self.two):
            self.fake(X.KeyPress, code)
        for code in (self.two, self.alt):
            self.fake(X.KeyRelease, code)
        return now_ms()

    def drag(self, x0, x1, y, before_release=None):
        """Drags from (x0, y) to (x1, y) the way a user selects text; calls
        before_release() right before the release, whose time it returns."""
        time.sleep(0.4)
        self.fake(X.MotionNotify, x=x0, y=y)
        time.sleep(0.02)
        self.fake(X.ButtonPress, 1)
        time.sleep(0.02)
        self.fake(X.MotionNotify, x=(x0 + x1) // 2, y=y)
        time.sleep(0.02)
        self.fake(X.MotionNotify, x=x1, y=y)
        time.sleep(0.02)
        if before_release:
            before_release()
        self.fake(X.ButtonRelease, 1)
        return now_ms()

    def away(self):
        """Moves the pointer off any popup, so that it hides."""
        self.fake(X.MotionNotify, x=1270, y=1010)
