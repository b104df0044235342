// The desktop back end for Qt's xcb platform.

#include "desktop_p.h"
#include "x11hotkeys.h"
#include "x11mousehook.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QX11Info>

#include <optional>

#include "x11selection.h"
#include "x11util.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <bitset>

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

// All waits on other programs within one turn of the event loop (one
// capture) share this budget: whoever owns a selection may never answer, and
// the GUI thread waits meanwhile.
constexpr int kTurnBudgetMs = 300;
// Within it: how long the copy message waits for the window under the
// pointer to publish its selection, and how long reading the clipboard's
// text may take, so that a stuck clipboard owner leaves time for PRIMARY.
constexpr int kSelectionSettleMs = 150;
constexpr int kClipboardTextMs = 100;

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

QDeadlineTimer earlier(const QDeadlineTimer &a, qint64 ms)
{
    const QDeadlineTimer b(ms);
    return b < a ? b : a;
}

// The copy message leaves CLIPBOARD alone here: nothing to put back.
class UntouchedClipboard final : public ClipboardSnapshot
{
public:
    void restore() override {}
};

// CLIPBOARD as its owner offered it before a window's Ctrl+C replaced it.
class SavedClipboard final : public ClipboardSnapshot
{
public:
    SavedClipboard(SelectionTransfer *transfer, SelectionContents contents)
        : m_transfer(transfer),
          m_contents(std::move(contents)),
          m_owner(transfer->owner(transfer->clipboardAtom())),
          m_changes(transfer->changes(transfer->clipboardAtom()))
    {
    }

    void restore() override
    {
        const Atom clipboard = m_transfer->clipboardAtom();
        m_transfer->processEvents();
        if (m_transfer->owner(clipboard) == m_owner && m_transfer->changes(clipboard) == m_changes)
            return; // the Ctrl+C copied nothing
        m_transfer->own(clipboard, m_contents);
    }

private:
    SelectionTransfer *m_transfer;
    SelectionContents m_contents;
    Window m_owner;
    quint64 m_changes;
};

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
    QString clipboardText() override;
    std::unique_ptr<ClipboardSnapshot> saveClipboard(ClipboardWriter writer) override;

private:
    Atom atom(const char *name) const { return XInternAtom(m_display.get(), name, False); }
    bool hasProperty(Window window, Atom property) const;
    Window parentOf(Window window) const;
    Window findDescendant(Window top, Atom property) const;
    Window keyboardTarget() const;
    bool isTerminalWindow(Window window, QByteArray *name) const;

    QDeadlineTimer turnBudget();
    void reportFailure(SelectionTransfer::Result result, Atom selection, Window owner);

    DisplayPtr m_display;
    Window m_root;
    MouseHook m_mouse;
    Hotkeys m_hotkeys;
    SelectionTransfer m_selections;
    std::unique_ptr<QSocketNotifier> m_events;

    Atom m_wmState;
    Atom m_activeWindow;
    Window m_lastClientTop = None;
    bool m_hasXtest = false;

    // The text the last copy message took from PRIMARY, for the next read.
    std::optional<QString> m_handed;
    QDeadlineTimer m_budget;
    bool m_budgetOpen = false;
    bool m_warnedThisTurn = false;

    Window m_foreground = None;
    std::bitset<256> m_keysDown;
    bool m_dropKeys = false;
};

X11Desktop::X11Desktop(DisplayPtr display)
    : m_display(std::move(display)),
      m_root(DefaultRootWindow(m_display.get())),
      m_mouse(m_display.get()),
      m_hotkeys(m_display.get()),
      m_selections(m_display.get())
{
    Display *dpy = m_display.get();
    m_wmState = atom("WM_STATE");
    m_activeWindow = atom("_NET_ACTIVE_WINDOW");

    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    m_hasXtest = XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
    XFlush(dpy);

    m_events = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy), QSocketNotifier::Read);
    QObject::connect(m_events.get(), &QSocketNotifier::activated, m_events.get(),
                     [this] { m_selections.processEvents(); });
}

X11Desktop::~X11Desktop()
{
    m_events.reset();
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
    // Drags often end where the last one did: a window found to be a client
    // stays one.
    if (top == m_lastClientTop)
        return toHandle<HWND>(top);
    // Below a window manager's frame, the client window is the one that
    // carries WM_STATE. Without a window manager, the top-level window is
    // the client, and says so with WM_CLASS.
    if (hasProperty(top, m_wmState) || hasProperty(top, XA_WM_CLASS)) {
        m_lastClientTop = top;
    } else if (const Window client = findDescendant(top, m_wmState)) {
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

// The deadline that every wait of this turn of the event loop shares; the
// turn's first wait starts it.
QDeadlineTimer X11Desktop::turnBudget()
{
    if (!m_budgetOpen) {
        m_budgetOpen = true;
        m_warnedThisTurn = false;
        m_budget = QDeadlineTimer(kTurnBudgetMs);
        QTimer::singleShot(0, m_events.get(), [this] { m_budgetOpen = false; });
    }
    return m_budget;
}

// One warning a turn: once one owner has used up the budget, whatever else
// the capture tries fails for want of time, not through anyone's fault.
void X11Desktop::reportFailure(SelectionTransfer::Result result, Atom selection, Window owner)
{
    using Result = SelectionTransfer::Result;
    if (result == Result::Ok || result == Result::NoOwner || result == Result::Refused)
        return;
    const char *name = selection == XA_PRIMARY ? "PRIMARY" : "CLIPBOARD";
    if (m_warnedThisTurn || result == Result::NoTime) {
        qCDebug(lcDesktop) << "Gave up on" << name << ": no time left in this capture";
        return;
    }
    m_warnedThisTurn = true;
    qCWarning(lcDesktop).noquote().nospace()
        << "The owner of " << name << ", window " << m_selections.describe(owner)
        << (result == Result::TimedOut ? ", did not answer in time" : ", offers more than we take")
        << "; going on without it";
}

// The copy message's text goes to the capture, not to CLIPBOARD: the user's
// clipboard stays theirs.
LRESULT X11Desktop::sendMessage(HWND hwnd, UINT msg, WPARAM, LPARAM)
{
    if (msg != WM_COPY)
        return 0;
    m_handed.reset();
    const QDeadlineTimer budget = turnBudget();

    // PRIMARY is the window's selection when the window's program owns it:
    // our request reaches that program after the button release, so it
    // answers with what the drag selected. Another owner's PRIMARY is an
    // older selection, unless the window takes it now: some (xterm) do so
    // only when they handle the release, which the pointer events show us
    // first. Wait for that, briefly; a window that takes nothing (the drag
    // moved a window, say) has nothing to copy.
    DWORD pressed = 0;
    const Window window = toWindow(hwnd);
    if (m_mouse.lastLeftPress(&pressed) && m_selections.watchesOwners()
        && !SelectionTransfer::sameClient(m_selections.owner(XA_PRIMARY), window)
        && !m_selections.waitForPrimaryTakenSince(pressed, earlier(budget, kSelectionSettleMs))) {
        qCDebug(lcDesktop) << "No window took PRIMARY during the drag: nothing to copy";
        return 0;
    }

    QString text;
    const Window owner = m_selections.owner(XA_PRIMARY);
    const SelectionTransfer::Result result = m_selections.readText(XA_PRIMARY, budget, &text);
    reportFailure(result, XA_PRIMARY, owner);
    if (result == SelectionTransfer::Result::Ok && !text.isEmpty())
        m_handed = text;
    return 0;
}

QString X11Desktop::clipboardText()
{
    if (m_handed) {
        const QString text = *m_handed;
        m_handed.reset();
        return text;
    }
    QString text;
    const Atom clipboard = m_selections.clipboardAtom();
    const Window owner = m_selections.owner(clipboard);
    const SelectionTransfer::Result result =
        m_selections.readText(clipboard, earlier(turnBudget(), kClipboardTextMs), &text);
    reportFailure(result, clipboard, owner);
    return text;
}

std::unique_ptr<ClipboardSnapshot> X11Desktop::saveClipboard(ClipboardWriter writer)
{
    if (writer == ClipboardWriter::CopyMessage)
        return std::make_unique<UntouchedClipboard>();
    // Ctrl+C: the window writes CLIPBOARD itself, and takes it from its owner.
    const Atom clipboard = m_selections.clipboardAtom();
    const Window owner = m_selections.owner(clipboard);
    if (m_selections.ownedByQt(owner))
        return saveQtClipboard();
    SelectionContents contents;
    const SelectionTransfer::Result result = m_selections.readAll(clipboard, turnBudget(), &contents);
    if (result != SelectionTransfer::Result::Ok) {
        reportFailure(result, clipboard, owner);
        return nullptr;
    }
    return std::make_unique<SavedClipboard>(&m_selections, std::move(contents));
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
