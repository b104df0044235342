#!/usr/bin/python3
"""Stops dragdict while its on/off indicator shows the creature.

  hold_indicator.py PID [SECONDS]

Waits up to SECONDS (3 by default) for a mapped 200x200 window of the
process PID whose animation (100x100 at the window's left edge, 50 pixels
down) shows the creature's green body, which both animations have; then
stops the process with SIGSTOP, prints the window's top left as "X Y" and
exits 0. The caller takes its pictures and sends SIGCONT. Exits 1, leaving
the process running, when no such window shows in time.

The indicator shows for one second. A tight loop over the X server (a few
round trips a look) finds it drawn also on a busy machine, where starting a
process per look can take longer than that second.
"""

import os
import signal
import sys
import time

from Xlib import X, display, error

GREEN = (0x8F, 0xD8, 0x6E)


def main():
    pid = int(sys.argv[1])
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 3)
    d = display.Display()
    root = d.screen().root
    wm_pid = d.intern_atom("_NET_WM_PID")
    # The green as a pixel of the root's TrueColor visual, 32 bits a pixel.
    visual = next(v for depth in d.screen().allowed_depths for v in depth.visuals
                  if v.visual_id == d.screen().root_visual)
    masks = (visual.red_mask, visual.green_mask, visual.blue_mask)
    colour_bits = masks[0] | masks[1] | masks[2]
    green = sum(c << (m.bit_length() - 8) for c, m in zip(GREEN, masks))
    order = "little" if d.display.info.image_byte_order == X.LSBFirst else "big"

    def indicator():
        for w in root.query_tree().children:
            try:
                if w.get_attributes().map_state != X.IsViewable:
                    continue
                geo = w.get_geometry()
                owner = w.get_full_property(wm_pid, X.AnyPropertyType)
            except error.XError:
                continue  # gone meanwhile
            if (geo.width, geo.height) == (200, 200) and owner and owner.value[0] == pid:
                return geo.x, geo.y
        return None

    def drawn(x, y):
        try:
            data = root.get_image(x, y + 50, 100, 100, X.ZPixmap, 0xFFFFFFFF).data
        except error.XError:
            return False  # partly off the screen
        return any(int.from_bytes(data[i:i + 4], order) & colour_bits == green
                   for i in range(0, len(data), 4))

    while time.monotonic() < deadline:
        place = indicator()
        if place and drawn(*place):
            os.kill(pid, signal.SIGSTOP)
            # It may have gone between the look and the stop.
            if indicator() == place:
                print(*place)
                return 0
            os.kill(pid, signal.SIGCONT)
        time.sleep(0.01)
    return 1


if __name__ == "__main__":
    sys.exit(main())
