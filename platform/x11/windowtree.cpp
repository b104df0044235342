#include <QVector>

#include "errortrap.h"
#include "property.h"
#include "windowtree.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace platform::x11 {

Children::Children(Display *display, Window window)
{
    Window root = None;
    Window *children = nullptr;
    m_ok = XQueryTree(display, window, &root, &m_parent, &children, &m_count);
    m_children.reset(children);
    if (!m_ok)
        m_count = 0;
}

WindowTree::WindowTree(Display *display)
    : m_display(display), m_root(DefaultRootWindow(display)), m_wmState(XInternAtom(display, "WM_STATE", False))
{
}

// The topmost viewable child of the root at the point, as the server knows
// it; None over the bare root.
Window WindowTree::topAt(POINT point) const
{
    Window top = None;
    int x = 0;
    int y = 0;
    if (!XTranslateCoordinates(m_display, m_root, m_root, point.x, point.y, &x, &y, &top))
        return None;
    return top;
}

// Without a window manager, the top-level window is the client, and says so
// with WM_CLASS. Drags often start and end where the last one did: a window
// found to be a client stays one.
bool WindowTree::isClientTop(Window top)
{
    if (top == m_lastClientTop)
        return true;
    if (!hasProperty(top, m_wmState) && !hasProperty(top, XA_WM_CLASS))
        return false;
    m_lastClientTop = top;
    return true;
}

Window WindowTree::clientAt(POINT point)
{
    ErrorTrap trap(m_display);
    const Window top = topAt(point);
    if (top == None || isClientTop(top))
        return top;
    // Below a window manager's frame, the client window is the one that
    // carries WM_STATE.
    const Window client = findDescendant(top, m_wmState);
    return client ? client : top;
}

// Asked at each left-button press: quick where the press lands in the same
// window as the last one.
bool WindowTree::onFrame(POINT point)
{
    ErrorTrap trap(m_display);
    const Window top = topAt(point);
    if (top == None)
        return false;
    if (top != m_lastFrame) {
        if (isClientTop(top))
            return false;
        // A top-level window without a client is no frame: a menu, say.
        const Window client = findDescendant(top, m_wmState);
        if (!client)
            return false;
        m_lastFrame = top;
        m_lastFrameClient = client;
    }
    // Down from the frame through the windows at the point: a client on the
    // way (a frame with tabs holds several), or nothing but decoration.
    Window window = top;
    for (int depth = 0; depth < 4; ++depth) {
        Window child = None;
        int x = 0;
        int y = 0;
        if (!XTranslateCoordinates(m_display, m_root, window, point.x, point.y, &x, &y, &child))
            return false;
        if (child == None)
            return true;
        if (child == m_lastFrameClient || hasProperty(child, m_wmState))
            return false;
        window = child;
    }
    return false;
}

bool WindowTree::hasProperty(Window window, Atom property) const
{
    return WindowProperty(m_display, window, property).exists();
}

Window WindowTree::parentOf(Window window) const
{
    const Children children(m_display, window);
    return children.ok() ? children.parent() : None;
}

// Breadth first, as a frame holds its client near the top.
Window WindowTree::findDescendant(Window top, Atom property) const
{
    QVector<Window> level{top};
    for (int depth = 0; depth < 4 && !level.isEmpty(); ++depth) {
        QVector<Window> next;
        for (Window window : qAsConst(level)) {
            for (Window child : Children(m_display, window)) {
                if (hasProperty(child, property))
                    return child;
                next.append(child);
            }
        }
        level.swap(next);
    }
    return None;
}

bool WindowTree::windowClass(Window window, QByteArray *instance, QByteArray *cls) const
{
    XClassHint hint{};
    if (!XGetClassHint(m_display, window, &hint))
        return false;
    const XPtr<char> ownedInstance(hint.res_name);
    const XPtr<char> ownedClass(hint.res_class);
    *instance = QByteArray(hint.res_name);
    *cls = QByteArray(hint.res_class);
    return true;
}

QString WindowTree::describe(Window window) const
{
    QString text = QStringLiteral("0x%1").arg(window, 0, 16);
    ErrorTrap trap(m_display);
    QByteArray instance;
    QByteArray cls;
    if (windowClass(window, &instance, &cls)) {
        text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(cls));
    } else {
        char *name = nullptr;
        if (XFetchName(m_display, window, &name) && name) {
            const XPtr<char> owned(name);
            text += QStringLiteral(" (\"%1\")").arg(QString::fromLocal8Bit(name));
        }
    }
    trap.sync();
    return text;
}

} // namespace platform::x11
