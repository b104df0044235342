// The desktop back end for Qt's xcb platform.

#include "desktop_p.h"
#include "x11hotkeys.h"
#include "x11mousehook.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QX11Info>

#include "x11util.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <bitset>
#include <climits>
#include <cstring>

namespace platform {

namespace x11 {

namespace {

// WM_CLASS names (instance or class, compared without case) of terminal
// emulators. A synthetic Ctrl+C there interrupts the program running in the
// terminal; they publish their selection as PRIMARY, which WM_COPY reads.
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

// How long WM_COPY waits for the window under the pointer to publish its
// selection, and for the whole call: whoever owns PRIMARY may never answer,
// and the caller blocks the GUI thread meanwhile.
constexpr int kSelectionSettleMs = 300;
constexpr int kCopyBudgetMs = 1500;

bool isTerminalName(const char *name)
{
    if (!name)
        return false;
    for (const char *terminal : kTerminals) {
        if (qstricmp(name, terminal) == 0)
            return true;
    }
    return false;
}

// Whether the server time `a` is not before `b` (the clock wraps after 49 days).
bool notBefore(Time a, Time b)
{
    return std::int32_t(quint32(a) - quint32(b)) >= 0;
}

class X11Desktop final : public Desktop
{
public:
    explicit X11Desktop(DisplayPtr display);
    ~X11Desktop() override;

    HHOOK setMouseHook(HOOKPROC proc) override { return m_mouse.add(proc); }
    bool removeMouseHook(HHOOK hook) override { return m_mouse.remove(hook); }
    HWND windowFromPoint(POINT point) override;
    LRESULT sendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool setForegroundWindow(HWND window) override;
    void keybdEvent(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) override;
    bool registerHotKey(HWND window, int id, UINT modifiers, UINT vk) override
    {
        return m_hotkeys.add(window, id, modifiers, vk);
    }
    bool unregisterHotKey(HWND window, int id) override { return m_hotkeys.remove(window, id); }

private:
    Atom atom(const char *name) const { return XInternAtom(m_display.get(), name, False); }
    bool hasProperty(Window window, Atom property) const;
    Window parentOf(Window window) const;
    Window findDescendant(Window top, Atom property) const;
    Window keyboardTarget() const;
    bool isTerminalWindow(Window window, QByteArray *name) const;

    void handleEvent(const XEvent &event);
    void processEvents();
    bool waitForEvent(const QDeadlineTimer &deadline);
    void waitForFreshPrimary(const QDeadlineTimer &deadline);
    bool ownedByQt(Window owner) const;
    bool readPrimary(const QDeadlineTimer &deadline, QString *text);

    DisplayPtr m_display;
    Window m_root;
    MouseHook m_mouse;
    Hotkeys m_hotkeys;
    std::unique_ptr<QSocketNotifier> m_events;

    Atom m_wmState;
    Atom m_utf8String;
    Atom m_transfer;
    Atom m_incr;
    Atom m_activeWindow;
    Window m_requestor;
    bool m_hasXtest = false;
    int m_xfixesEventBase = -1;

    // When a window last took PRIMARY (server time), and the reply to
    // our current selection request.
    Time m_primaryChanged = 0;
    bool m_sawPrimaryChange = false;
    bool m_awaitingSelection = false;
    Atom m_selectionTarget = None;
    bool m_selectionArrived = false;
    XSelectionEvent m_selectionReply{};

    Window m_foreground = None;
    std::bitset<256> m_keysDown;
    bool m_dropKeys = false;
};

X11Desktop::X11Desktop(DisplayPtr display)
    : m_display(std::move(display)),
      m_root(DefaultRootWindow(m_display.get())),
      m_mouse(m_display.get()),
      m_hotkeys(m_display.get())
{
    Display *dpy = m_display.get();
    m_wmState = atom("WM_STATE");
    m_utf8String = atom("UTF8_STRING");
    m_transfer = atom("DRAGDICT_SELECTION");
    m_incr = atom("INCR");
    m_activeWindow = atom("_NET_ACTIVE_WINDOW");
    m_requestor = XCreateSimpleWindow(dpy, m_root, -10, -10, 1, 1, 0, 0, 0);

    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    m_hasXtest = XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
    if (XFixesQueryExtension(dpy, &eventBase, &errorBase)) {
        m_xfixesEventBase = eventBase;
        XFixesSelectSelectionInput(dpy, m_root, XA_PRIMARY, XFixesSetSelectionOwnerNotifyMask);
    }
    XFlush(dpy);

    m_events = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy), QSocketNotifier::Read);
    QObject::connect(m_events.get(), &QSocketNotifier::activated, m_events.get(), [this] { processEvents(); });
}

X11Desktop::~X11Desktop()
{
    m_events.reset();
    XDestroyWindow(m_display.get(), m_requestor);
}

HWND X11Desktop::windowFromPoint(POINT point)
{
    Display *dpy = m_display.get();
    ErrorTrap trap(dpy);
    // The server knows the topmost viewable child of the root at the point.
    Window top = None;
    int x = 0;
    int y = 0;
    if (!XTranslateCoordinates(dpy, m_root, m_root, point.x, point.y, &x, &y, &top) || top == None)
        return nullptr;
    // Below a window manager's frame, the client window is the one that
    // carries WM_STATE.
    if (!hasProperty(top, m_wmState)) {
        if (const Window client = findDescendant(top, m_wmState))
            top = client;
    }
    return toHandle<HWND>(top);
}

bool X11Desktop::hasProperty(Window window, Atom property) const
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(m_display.get(), window, property, 0, 0, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data);
    XFree(data);
    return status == Success && type != None;
}

Window X11Desktop::parentOf(Window window) const
{
    Window root = None;
    Window parent = None;
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display.get(), window, &root, &parent, &children, &count))
        return None;
    XFree(children);
    return parent;
}

// Breadth first, as a frame holds its client near the top.
Window X11Desktop::findDescendant(Window top, Atom property) const
{
    QVector<Window> level{top};
    for (int depth = 0; depth < 4 && !level.isEmpty(); ++depth) {
        QVector<Window> next;
        for (Window window : qAsConst(level)) {
            Window root = None;
            Window parent = None;
            Window *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display.get(), window, &root, &parent, &children, &count))
                continue;
            XPtr<Window> owned(children);
            for (unsigned i = 0; i < count; ++i) {
                if (hasProperty(children[i], property))
                    return children[i];
                next.append(children[i]);
            }
        }
        level.swap(next);
    }
    return None;
}

LRESULT X11Desktop::sendMessage(HWND, UINT msg, WPARAM, LPARAM)
{
    if (msg != WM_COPY)
        return 0;
    const QDeadlineTimer deadline(kCopyBudgetMs);
    waitForFreshPrimary(QDeadlineTimer(kSelectionSettleMs));
    QString text;
    if (readPrimary(deadline, &text) && !text.isEmpty())
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    return 0;
}

// The pointer events reach us before the window under the pointer has seen
// them, and some windows (xterm) claim PRIMARY only when they handle the
// release. Wait, briefly, for a change of owner since the left button went
// down; a window that claimed PRIMARY during the drag needs no wait, one that
// claims nothing costs the whole settle time.
void X11Desktop::waitForFreshPrimary(const QDeadlineTimer &deadline)
{
    DWORD pressed = 0;
    if (m_xfixesEventBase < 0 || !m_mouse.lastLeftPress(&pressed))
        return;
    processEvents();
    while (!(m_sawPrimaryChange && notBefore(m_primaryChanged, pressed))) {
        if (!waitForEvent(deadline))
            return;
        processEvents();
    }
}

void X11Desktop::processEvents()
{
    Display *dpy = m_display.get();
    while (XPending(dpy)) {
        XEvent event;
        XNextEvent(dpy, &event);
        handleEvent(event);
    }
}

void X11Desktop::handleEvent(const XEvent &event)
{
    if (m_xfixesEventBase >= 0 && event.type == m_xfixesEventBase + XFixesSelectionNotify) {
        // A window giving up the selection (owner None) has nothing to copy.
        const auto &change = reinterpret_cast<const XFixesSelectionNotifyEvent &>(event);
        if (change.selection == XA_PRIMARY && change.owner != None) {
            m_primaryChanged = change.timestamp;
            m_sawPrimaryChange = true;
        }
    } else if (event.type == SelectionNotify && event.xselection.requestor == m_requestor) {
        // An answer that comes after we gave up is dropped, unless it comes
        // while we wait for a later one of the same target.
        if (m_awaitingSelection && event.xselection.target == m_selectionTarget) {
            m_selectionReply = event.xselection;
            m_selectionArrived = true;
        }
    }
}

// Waits until our connection has something to read; false when the deadline
// passed first.
bool X11Desktop::waitForEvent(const QDeadlineTimer &deadline)
{
    Display *dpy = m_display.get();
    for (;;) {
        if (XPending(dpy))
            return true;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, int(left));
    }
}

bool X11Desktop::ownedByQt(Window owner) const
{
    xcb_connection_t *connection = QX11Info::connection();
    if (!connection)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    return (owner & ~Window(setup->resource_id_mask)) == setup->resource_id_base;
}

bool X11Desktop::readPrimary(const QDeadlineTimer &deadline, QString *text)
{
    Display *dpy = m_display.get();
    const Window owner = XGetSelectionOwner(dpy, XA_PRIMARY);
    if (owner == None)
        return false;
    // Converting on our connection would ask our own GUI thread, which is
    // blocked right here, to answer: Qt has the text at hand instead. Every
    // other owner is asked on our own connection, where the wait can be cut
    // short; Qt's own selection reads wait up to five seconds.
    if (ownedByQt(owner)) {
        *text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        return true;
    }

    for (const Atom target : {m_utf8String, Atom(XA_STRING)}) {
        XDeleteProperty(dpy, m_requestor, m_transfer);
        processEvents();
        m_selectionArrived = false;
        m_awaitingSelection = true;
        m_selectionTarget = target;
        XConvertSelection(dpy, XA_PRIMARY, target, m_transfer, m_requestor, CurrentTime);
        while (!m_selectionArrived && waitForEvent(deadline))
            processEvents();
        m_awaitingSelection = false;
        if (!m_selectionArrived)
            return false;
        if (m_selectionReply.property == None)
            continue; // this target refused; try the next

        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        const int status = XGetWindowProperty(dpy, m_requestor, m_transfer, 0, LONG_MAX / 4, True, AnyPropertyType,
                                              &type, &format, &count, &after, &data);
        XPtr<unsigned char> owned(data);
        // INCR means a transfer in pieces, for texts far beyond what a lookup
        // can use: not worth waiting for.
        if (status != Success || type == m_incr || format != 8)
            return false;
        const char *bytes = reinterpret_cast<const char *>(data);
        *text = target == m_utf8String ? QString::fromUtf8(bytes, int(count)) : QString::fromLatin1(bytes, int(count));
        return true;
    }
    return false;
}

bool X11Desktop::setForegroundWindow(HWND hwnd)
{
    Display *dpy = m_display.get();
    const Window window = toWindow(hwnd);
    m_foreground = window;
    ErrorTrap trap(dpy);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    // Without a window manager nobody selects this on the root, and the
    // message goes nowhere. Source 2: on the user's behalf, which focus
    // stealing prevention lets through.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = m_activeWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return trap.sync() == 0;
}

// Where keys go now: the focus window, or with PointerRoot focus the window
// under the pointer.
Window X11Desktop::keyboardTarget() const
{
    Display *dpy = m_display.get();
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == PointerRoot) {
        Window root = None;
        int rootX = 0;
        int rootY = 0;
        int x = 0;
        int y = 0;
        unsigned mask = 0;
        focus = None;
        XQueryPointer(dpy, m_root, &root, &focus, &rootX, &rootY, &x, &y, &mask);
    }
    return focus;
}

// Looks for WM_CLASS on the window and its ancestors, then below the
// top-level one (a window manager's frame has none).
bool X11Desktop::isTerminalWindow(Window window, QByteArray *name) const
{
    Display *dpy = m_display.get();
    Window top = None;
    Window client = None;
    for (Window w = window; w != None && w != m_root; w = parentOf(w)) {
        top = w;
        XClassHint hint{};
        if (XGetClassHint(dpy, w, &hint)) {
            XPtr<char> instance(hint.res_name);
            XPtr<char> cls(hint.res_class);
            *name = QByteArray(hint.res_class);
            return isTerminalName(hint.res_name) || isTerminalName(hint.res_class);
        }
    }
    if (top != None)
        client = findDescendant(top, XA_WM_CLASS);
    return client != None && isTerminalWindow(client, name);
}

void X11Desktop::keybdEvent(BYTE vk, BYTE, DWORD flags, ULONG_PTR)
{
    Display *dpy = m_display.get();
    if (!m_hasXtest) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            qCWarning(lcDesktop) << "The X server has no XTEST extension: synthetic key presses do not work";
        }
        return;
    }
    const bool release = flags & KEYEVENTF_KEYUP;
    if (!release) {
        // The first press of a sequence decides for all of it, so a dropped
        // Ctrl+C is logged once and never half sent.
        if (m_keysDown.none()) {
            ErrorTrap trap(dpy);
            QByteArray name;
            m_dropKeys = false;
            for (Window window : {keyboardTarget(), m_foreground}) {
                if (window != None && isTerminalWindow(window, &name)) {
                    m_dropKeys = true;
                    qCDebug(lcDesktop).nospace() << "Typing nothing into terminal window 0x" << Qt::hex << window
                                                 << " (" << name << ")";
                    break;
                }
            }
            trap.sync();
        }
        m_keysDown.set(vk);
    } else {
        m_keysDown.reset(vk);
    }
    if (m_dropKeys)
        return;
    const KeySym keysym = keysymForVk(vk);
    const KeyCode keycode = keysym != NoSymbol ? XKeysymToKeycode(dpy, keysym) : 0;
    if (!keycode)
        return;
    XTestFakeKeyEvent(dpy, keycode, !release, CurrentTime);
    XFlush(dpy);
}

} // namespace

} // namespace x11

Desktop *createX11Desktop()
{
    Display *qtDisplay = QX11Info::display();
    if (!qtDisplay)
        return nullptr;
    x11::DisplayPtr display(XOpenDisplay(DisplayString(qtDisplay)));
    if (!display)
        return nullptr;
    return new x11::X11Desktop(std::move(display));
}

} // namespace platform
