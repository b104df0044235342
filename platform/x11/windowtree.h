#pragma once

// Include after any Qt header (see errortrap.h).

#include <QByteArray>
#include <QString>

#include "win32.h"
#include "xptr.h"

namespace platform::x11 {

// The children and parent of one window, as the server reported them.
class Children
{
public:
    Children(Display *display, Window window);

    // False when the window is gone.
    bool ok() const { return m_ok; }
    Window parent() const { return m_parent; }
    const Window *begin() const { return m_children.get(); }
    const Window *end() const { return m_children.get() + m_count; }

private:
    bool m_ok;
    Window m_parent = None;
    XPtr<Window> m_children;
    unsigned m_count = 0;
};

// Questions about the window tree of the back end's own connection. Asked of
// the server, never of a window's program, which may be stuck.
class WindowTree
{
public:
    explicit WindowTree(Display *display);

    Window root() const { return m_root; }
    // The client window at the point: the top-level window, or below a
    // window manager's frame the window that carries WM_STATE. None when
    // there is none.
    Window clientAt(POINT point);
    // Whether the point is on a window manager's frame (a title bar, a
    // border): inside a top-level window that holds a client, outside that
    // client.
    bool onFrame(POINT point);

    Window parentOf(Window window) const;
    // The nearest window below `top` that has `property`, or None.
    Window findDescendant(Window top, Atom property) const;
    bool hasProperty(Window window, Atom property) const;
    // The window's WM_CLASS; false when it has none.
    bool windowClass(Window window, QByteArray *instance, QByteArray *cls) const;
    // "0x1a00003 (XTerm)", for log lines.
    QString describe(Window window) const;

private:
    Window topAt(POINT point) const;
    bool isClientTop(Window top);

    Display *m_display;
    Window m_root;
    Atom m_wmState;
    Window m_lastClientTop = None;
    // The frame onFrame() last found, and the client in it.
    Window m_lastFrame = None;
    Window m_lastFrameClient = None;
};

} // namespace platform::x11
