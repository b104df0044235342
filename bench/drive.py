#!/usr/bin/python3
"""bench/run's X client: drives the pointer through XTEST, like a user's drags
over the xterm, and times each selection from the X server's side.

- release: stamped once XSync returns after the XTEST button release, that is
  once the server has handled the release;
- word request: the stand-in's own stamp, taken as it read the request
  (dictstub --log-times, the same monotonic clock);
- popup mapped: stamped as a MapNotify arrives on a second connection that
  selects SubstructureNotify on the root window.

Also reads dragdict's resident memory and, while the pointer moves with no
button held, its CPU time from /proc.
"""

import argparse
import math
import os
import select
import sys
import time

from Xlib import X, display
from Xlib.ext import xtest

WARM_UP = 10
MULTI_CLICK_S = 0.3  # past xterm's double-click time: each press starts anew
STEP_S = 0.015  # between the steps of a drag, as a hand would pause


def now_us():
    return time.monotonic_ns() // 1000


def fail(message):
    print(f"bench: {message}", file=sys.stderr)
    sys.exit(1)


class Pointer:
    def __init__(self):
        self.d = display.Display()
        if not self.d.has_extension("XTEST"):
            fail("the X server has no XTEST")

    def move(self, x, y, sync=True):
        xtest.fake_input(self.d, X.MotionNotify, x=x, y=y)
        if sync:
            self.d.sync()
        else:
            self.d.flush()

    def button(self, press):
        xtest.fake_input(self.d, X.ButtonPress if press else X.ButtonRelease, 1)
        self.d.sync()


class MapWatch:
    """Top-level windows being mapped, seen from a connection of our own."""

    def __init__(self):
        self.d = display.Display()
        self.d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()

    def drain(self):
        while self.d.pending_events():
            self.d.next_event()

    def wait_map(self, timeout_s):
        deadline = time.monotonic() + timeout_s
        while True:
            while self.d.pending_events():
                if self.d.next_event().type == X.MapNotify:
                    return now_us()
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.d.fileno()], [], [], left)


class StubLog:
    """The stand-in's request lines: "<microseconds> GET /path?query HTTP/1.1"."""

    def __init__(self, path):
        self.f = open(path, encoding="utf-8")
        self.f.read()
        self.partial = ""

    def skip(self):
        self.partial = ""
        self.f.read()

    def next_request(self, timeout_s):
        deadline = time.monotonic() + timeout_s
        while True:
            self.partial += self.f.read()
            if "\n" in self.partial:
                line, self.partial = self.partial.split("\n", 1)
                stamp, _, request = line.partition(" ")
                return int(stamp), request
            if time.monotonic() > deadline:
                return None, None
            time.sleep(0.001)


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    fail("dragdict is gone")


def cpu_ticks(pid):
    # utime + stime of the whole process, threads that ended included.
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def quantile(values, q):
    # Nearest rank: a value that was measured, not one in between.
    ordered = sorted(values)
    return ordered[max(0, math.ceil(q * len(ordered)) - 1)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pid", type=int, required=True)
    ap.add_argument("--stub-log", required=True)
    ap.add_argument("--text", type=int, nargs=2, required=True, metavar=("X", "Y"))
    ap.add_argument("--cell", type=int, nargs=2, required=True, metavar=("W", "H"))
    ap.add_argument("--selections", type=int, default=1000)
    ap.add_argument("--motion-seconds", type=int, default=30)
    ap.add_argument("--motion-rate", type=int, default=1000)
    ap.add_argument("--stamps", help="write each selection's clock readings (microseconds) to this file")
    args = ap.parse_args()

    stamps = open(args.stamps, "w") if args.stamps else None
    if stamps:
        stamps.write("# selection word sent released requested mapped\n")
    pointer = Pointer()
    maps = MapWatch()
    stub = StubLog(args.stub_log)
    text_x, text_y = args.text
    cell_w, cell_h = args.cell
    y = text_y + cell_h // 2
    # Row 0 of the xterm reads "apple hello", two words the stand-in knows;
    # they alternate, so each selection differs from the clipboard.
    words = [("apple", 0), ("hello", 6)]

    def settle():
        # Away from every popup, so each hides and is let go.
        pointer.move(1270, 1010)
        time.sleep(1.5)

    def select_once(i):
        word, col = words[i % 2]
        x0 = text_x + col * cell_w + 1
        x1 = text_x + (col + len(word)) * cell_w + 2
        time.sleep(MULTI_CLICK_S)
        pointer.move(x0, y)
        time.sleep(STEP_S)
        pointer.button(True)
        time.sleep(STEP_S)
        pointer.move((x0 + x1) // 2, y)
        time.sleep(STEP_S)
        pointer.move(x1, y)
        time.sleep(STEP_S)
        maps.drain()
        stub.skip()
        sent = now_us()
        pointer.button(False)
        released = now_us()
        mapped = maps.wait_map(5)
        if mapped is None:
            fail(f"selection {i} ({word}) showed no popup")
        requested, request = stub.next_request(5)
        if requested is None:
            fail(f"selection {i} ({word}) made no request")
        if f"q={word}" not in request:
            fail(f"selection {i}: expected a lookup of {word}, the service read {request}")
        if stamps:
            stamps.write(f"{i} {word} {sent} {released} {requested} {mapped}\n")
        return released - sent, requested - released, mapped - released

    rss_start = rss_kb(args.pid)
    sync_us, req_us, map_us = [], [], []
    total = WARM_UP + args.selections
    for i in range(total):
        s, r, m = select_once(i)
        sync_us.append(s)
        req_us.append(r)
        map_us.append(m)
        if i == WARM_UP - 1:
            settle()
            rss_warm = rss_kb(args.pid)
    settle()
    rss_end = rss_kb(args.pid)

    # The pointer keeps moving, no button held: nothing for dragdict to do.
    # It goes round an ellipse over most of the screen, one turn in 2 s, as a
    # hand would move it, in and out of the xterm four times a turn.
    hz = os.sysconf("SC_CLK_TCK")
    ticks_before = cpu_ticks(args.pid)
    start = time.monotonic()
    moves = 0
    while True:
        elapsed = time.monotonic() - start
        if elapsed >= args.motion_seconds:
            break
        due = int(elapsed * args.motion_rate)
        while moves <= due:
            angle = 2 * math.pi * moves / (2 * args.motion_rate)
            x = 640 + int(500 * math.cos(angle))
            y = 512 + int(400 * math.sin(angle))
            pointer.move(x, y, sync=moves % 100 == 0)
            moves += 1
        time.sleep(1 / args.motion_rate)
    pointer.d.sync()
    wall = time.monotonic() - start
    cpu_s = (cpu_ticks(args.pid) - ticks_before) / hz

    def ms(us):
        return f"{us / 1000:.2f} ms"

    rows = [
        ("selections", f"{total} of known words ({WARM_UP} to warm up, then {args.selections})"),
        ("release -> word request", f"median {ms(quantile(req_us, 0.5))}, p90 {ms(quantile(req_us, 0.9))}"),
        ("release -> popup mapped", f"median {ms(quantile(map_us, 0.5))}, p90 {ms(quantile(map_us, 0.9))}"),
        ("  the release's XSync", f"median {ms(quantile(sync_us, 0.5))} (stamped after it returned)"),
        ("RSS after start", f"{rss_start / 1024:.1f} MB"),
        (f"RSS after {WARM_UP} selections", f"{rss_warm / 1024:.1f} MB"),
        (f"RSS after {total} selections",
         f"{rss_end / 1024:.1f} MB, growth over the last {args.selections}: {(rss_end - rss_warm) / 1024:.1f} MB"),
        ("CPU, pointer moving, no button",
         f"{100 * cpu_s / wall:.3f}% of one core ({cpu_s * 1000:.0f} ms in {wall:.0f} s at {moves / wall:.0f} moves/s;"
         f" /proc counts in steps of {1000 / hz:.0f} ms)"),
    ]
    for label, value in rows:
        print(f"{label + ':':32}{value}")

if __name__ == "__main__":
    main()
