// The desktop back end for Qt's xcb platform: each call goes to the part of
// this folder that does it.

#include "desktop_p.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>
#include <QX11Info>

#include "captureclipboard.h"
#include "focus.h"
#include "handles.h"
#include "hotkeys.h"
#include "instance.h"
#include "keysender.h"
#include "mousehook.h"
#include "selection.h"
#include "windowtree.h"
#include "xptr.h"

namespace platform {

namespace x11 {

namespace {

class X11Desktop final : public Desktop
{
public:
    explicit X11Desktop(DisplayPtr display);
    ~X11Desktop() override;

    bool claim(QString *where) override;

    HHOOK setMouseHook(HOOKPROC proc) override { return m_mouse.add(proc); }
    HHOOK setKeyboardHook(HOOKPROC proc) override { return m_mouse.addKeyboard(proc); }
    bool removeHook(HHOOK hook) override { return m_mouse.remove(hook); }
    HWND windowFromPoint(POINT point) override { return toHandle<HWND>(m_tree.clientAt(point)); }
    bool pressedOnWindowFrame() override;
    LRESULT sendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool setForegroundWindow(HWND window) override { return m_focus.activate(toWindow(window)); }
    void keybdEvent(BYTE vk, BYTE, DWORD flags, ULONG_PTR extraInfo) override
    {
        const bool release = flags & KEYEVENTF_KEYUP;
        if (const KeyCode sent = m_keys.send(vk, release))
            m_mouse.sentKey(sent, !release, vk, extraInfo);
    }
    bool registerHotKey(HWND window, int id, UINT modifiers, UINT vk) override
    {
        return m_hotkeys.add(window, id, modifiers, vk);
    }
    bool unregisterHotKey(HWND window, int id) override { return m_hotkeys.remove(window, id); }
    // Only a compositing manager blends a 32-bit window with what is below.
    bool translucentWindows() override { return QX11Info::isCompositingManagerRunning(); }
    QString clipboardText() override { return m_clipboard.text(); }
    std::unique_ptr<ClipboardSnapshot> saveClipboard(ClipboardWriter writer) override
    {
        return m_clipboard.save(writer);
    }

private:
    DisplayPtr m_display;
    InstanceClaim m_instance;
    MouseHook m_mouse;
    Hotkeys m_hotkeys;
    WindowTree m_tree;
    Focus m_focus;
    KeySender m_keys;
    SelectionTransfer m_selections;
    CaptureClipboard m_clipboard;
    std::unique_ptr<QSocketNotifier> m_events;
    QTimer m_queuedEvents;
};

X11Desktop::X11Desktop(DisplayPtr display)
    : m_display(std::move(display)),
      m_instance(m_display.get()),
      m_mouse(m_display.get()),
      m_hotkeys(m_display.get()),
      m_tree(m_display.get()),
      m_focus(m_display.get()),
      m_keys(m_display.get(), m_tree, m_focus),
      m_selections(m_display.get()),
      m_clipboard(m_selections, m_tree)
{
    m_mouse.setFrameTest([this](POINT point) { return m_tree.onFrame(point); });
    Display *dpy = m_display.get();
    XFlush(dpy);
    m_events = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy), QSocketNotifier::Read);
    // Any part's round trip reads the events that came meanwhile into Xlib's
    // queue, where the notifier does not see them: a piece of a transfer, or
    // a request for what we serve, would wait there for the next event. They
    // are handled whenever the event loop turns, and what came while they
    // were handled in the next turn: an owner that answers each piece at once
    // would otherwise keep the loop here.
    m_queuedEvents.setSingleShot(true);
    const auto handle = [this] {
        m_selections.processEvents();
        if (XEventsQueued(m_display.get(), QueuedAlready) > 0)
            m_queuedEvents.start(0);
    };
    const auto queued = [this, handle] {
        if (XEventsQueued(m_display.get(), QueuedAlready) > 0)
            handle();
    };
    QObject::connect(m_events.get(), &QSocketNotifier::activated, m_events.get(), handle);
    QObject::connect(&m_queuedEvents, &QTimer::timeout, m_events.get(), queued);
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_events.get(), queued);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, m_events.get(), queued);
}

// Deleted as the application ends: a clipboard we serve goes to a clipboard
// manager before our window goes.
X11Desktop::~X11Desktop()
{
    m_selections.handClipboardToManager();
}

bool X11Desktop::claim(QString *where)
{
    if (m_instance.take())
        return true;
    *where = QStringLiteral("the X display \"%1\"").arg(QString::fromLocal8Bit(DisplayString(m_display.get())));
    return false;
}

bool X11Desktop::pressedOnWindowFrame()
{
    if (!m_mouse.lastLeftPressOnFrame())
        return false;
    qCDebug(lcDesktop) << "The drag began on a window manager's frame: it moves or resizes a window";
    return true;
}

LRESULT X11Desktop::sendMessage(HWND hwnd, UINT msg, WPARAM, LPARAM)
{
    if (msg != WM_COPY)
        return 0;
    DWORD pressed = 0;
    m_clipboard.copyMessage(toWindow(hwnd), m_mouse.lastLeftPress(&pressed) ? std::optional<Time>(pressed)
                                                                            : std::nullopt);
    return 0;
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
