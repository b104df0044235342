#pragma once

// Include after any Qt header (see errortrap.h).

#include "win32.h"

#include <X11/Xlib.h>

#include <bitset>

namespace platform::x11 {

class Focus;
class WindowTree;

// Synthetic key presses and releases through the XTEST extension. A sequence
// of keys meant for a terminal window is dropped whole: Ctrl+C there would
// interrupt the program running in it.
class KeySender
{
public:
    KeySender(Display *display, const WindowTree &tree, const Focus &focus);

    // The keycode sent, or 0 when nothing was.
    KeyCode send(BYTE vk, bool release);

private:
    bool targetsTerminal() const;

    Display *m_display;
    const WindowTree &m_tree;
    const Focus &m_focus;
    bool m_hasXtest = false;
    std::bitset<256> m_keysDown;
    bool m_dropKeys = false;
};

} // namespace platform::x11
