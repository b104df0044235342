#include "desktop.h"

#include "errortrap.h"
#include "focus.h"
#include "keys.h"
#include "keysender.h"
#include "terminals.h"

#include <X11/extensions/XTest.h>

namespace platform::x11 {

KeySender::KeySender(Display *display, const WindowTree &tree, const Focus &focus)
    : m_display(display), m_tree(tree), m_focus(focus)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    m_hasXtest = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
}

// Where the keys go now, or the window the capture made foreground.
bool KeySender::targetsTerminal() const
{
    ErrorTrap trap(m_display);
    QByteArray name;
    for (Window window : {m_focus.keyboardTarget(), m_focus.lastActivated()}) {
        if (window != None && isTerminalWindow(m_tree, window, &name)) {
            qCDebug(lcDesktop).nospace() << "Typing nothing into terminal window 0x" << Qt::hex << window << " ("
                                         << name << ")";
            return true;
        }
    }
    return false;
}

KeyCode KeySender::send(BYTE vk, bool release)
{
    if (!m_hasXtest) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            qCWarning(lcDesktop) << "The X server has no XTEST extension: synthetic key presses do not work";
        }
        return 0;
    }
    if (!release) {
        // The first press of a sequence decides for all of it, so a dropped
        // Ctrl+C is logged once and never half sent.
        if (m_keysDown.none())
            m_dropKeys = targetsTerminal();
        m_keysDown.set(vk);
    } else {
        m_keysDown.reset(vk);
    }
    if (m_dropKeys)
        return 0;
    const KeySym keysym = keysymForVk(vk);
    const KeyCode keycode = keysym != NoSymbol ? XKeysymToKeycode(m_display, keysym) : 0;
    if (!keycode)
        return 0;
    XTestFakeKeyEvent(m_display, keycode, !release, CurrentTime);
    XFlush(m_display);
    return keycode;
}

} // namespace platform::x11
