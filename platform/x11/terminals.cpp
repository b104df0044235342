#include "terminals.h"

#include "windowtree.h"

#include <X11/Xatom.h>

namespace platform::x11 {

namespace {

// WM_CLASS names (instance or class, compared without case) of terminal
// emulators.
const char *const kTerminals[] = {
    "xterm",          "uxterm",        "urxvt",          "rxvt",
    "gnome-terminal", "gnome-terminal-server",           "konsole",
    "xfce4-terminal", "terminator",    "alacritty",      "kitty",
    "tilix",          "st",            "st-256color",    "lxterminal",
    "mate-terminal",  "qterminal",     "wezterm",        "org.wezfurlong.wezterm",
    "foot",           "footclient",    "eterm",          "terminology",
    "sakura",         "guake",         "tilda",          "yakuake",
    "cool-retro-term", "zutty",        "roxterm",        "kgx",
    "org.gnome.console", "mlterm",     "aterm",          "kterm",
    "termite",        "lilyterm",      "x-terminal-emulator",
};

bool isTerminalName(const QByteArray &name)
{
    for (const char *terminal : kTerminals) {
        if (qstricmp(name.constData(), terminal) == 0)
            return true;
    }
    return false;
}

} // namespace

// Looks for WM_CLASS on the window and its ancestors, then below the
// top-level one (a window manager's frame has none).
bool isTerminalWindow(const WindowTree &tree, Window window, QByteArray *name)
{
    Window top = None;
    for (Window w = window; w != None && w != tree.root(); w = tree.parentOf(w)) {
        top = w;
        QByteArray instance;
        if (tree.windowClass(w, &instance, name))
            return isTerminalName(instance) || isTerminalName(*name);
    }
    const Window client = top != None ? tree.findDescendant(top, XA_WM_CLASS) : None;
    return client != None && isTerminalWindow(tree, client, name);
}

} // namespace platform::x11
