#include "hotkeys.h"

#include "desktop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QStringList>
#include <QX11Info>

#include "keys.h"

#include <X11/Xlib.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform::x11 {

namespace {

constexpr quint16 kModifierState =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// A grab matches one exact modifier state, and NumLock (Mod2) or CapsLock
// (Lock) must not keep a hotkey from firing: each hotkey is grabbed once per
// combination of the two.
constexpr quint16 kLockStates[] = {0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
constexpr int kGrabs = sizeof kLockStates / sizeof kLockStates[0];

quint16 stateForModifiers(UINT modifiers)
{
    quint16 state = 0;
    if (modifiers & MOD_ALT)
        state |= XCB_MOD_MASK_1;
    if (modifiers & MOD_CONTROL)
        state |= XCB_MOD_MASK_CONTROL;
    if (modifiers & MOD_SHIFT)
        state |= XCB_MOD_MASK_SHIFT;
    if (modifiers & MOD_WIN)
        state |= XCB_MOD_MASK_4;
    return state;
}

// "Alt+2", for the log.
QString describe(UINT modifiers, UINT vk, KeySym keysym)
{
    QStringList parts;
    if (modifiers & MOD_CONTROL)
        parts << QStringLiteral("Ctrl");
    if (modifiers & MOD_SHIFT)
        parts << QStringLiteral("Shift");
    if (modifiers & MOD_ALT)
        parts << QStringLiteral("Alt");
    if (modifiers & MOD_WIN)
        parts << QStringLiteral("Meta");
    const char *name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
    parts << (name ? QString::fromLatin1(name) : QStringLiteral("virtual key 0x%1").arg(vk, 2, 16, QLatin1Char('0')));
    return parts.join(QLatin1Char('+'));
}

} // namespace

Hotkeys::Hotkeys(Display *connection) : m_connection(connection), m_root(QX11Info::appRootWindow()) {}

Hotkeys::~Hotkeys()
{
    for (const Hotkey &hotkey : qAsConst(m_hotkeys))
        ungrab(hotkey);
    setFiltering(false);
}

bool Hotkeys::add(HWND window, int id, UINT modifiers, UINT vk)
{
    const KeySym keysym = keysymForVk(vk);
    const KeyCode keycode = keysym != NoSymbol ? XKeysymToKeycode(m_connection, keysym) : 0;
    if (!keycode) {
        qCWarning(lcDesktop).noquote() << "Hotkey" << describe(modifiers, vk, keysym)
                                       << "does not work: no key of this keyboard produces it";
        return false;
    }
    const quint16 state = stateForModifiers(modifiers);
    for (const Hotkey &hotkey : qAsConst(m_hotkeys)) {
        if (hotkey.keycode == keycode && hotkey.state == state) {
            qCWarning(lcDesktop).noquote() << "Hotkey" << describe(modifiers, vk, keysym)
                                           << "is registered already; the second registration does not work";
            return false;
        }
    }

    xcb_connection_t *connection = QX11Info::connection();
    xcb_void_cookie_t cookies[kGrabs];
    for (int i = 0; i < kGrabs; ++i)
        cookies[i] = xcb_grab_key_checked(connection, false, m_root, state | kLockStates[i], keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool granted[kGrabs];
    int refusal = 0;
    for (int i = 0; i < kGrabs; ++i) {
        xcb_generic_error_t *error = xcb_request_check(connection, cookies[i]);
        granted[i] = !error;
        if (error && !refusal)
            refusal = error->error_code;
        std::free(error);
    }
    if (refusal) {
        for (int i = 0; i < kGrabs; ++i) {
            if (granted[i])
                xcb_ungrab_key(connection, keycode, m_root, state | kLockStates[i]);
        }
        xcb_flush(connection);
        if (refusal == XCB_ACCESS)
            qCWarning(lcDesktop).noquote() << "Hotkey" << describe(modifiers, vk, keysym)
                                           << "does not work: another program holds it";
        else
            qCWarning(lcDesktop).noquote() << "Hotkey" << describe(modifiers, vk, keysym)
                                           << "does not work: the X server refused the key grab (error"
                                           << refusal << ")";
        return false;
    }

    m_hotkeys.append({window, id, modifiers, vk, keycode, state});
    setFiltering(true);
    return true;
}

bool Hotkeys::remove(HWND window, int id)
{
    bool found = false;
    for (int i = m_hotkeys.size() - 1; i >= 0; --i) {
        if (m_hotkeys.at(i).window == window && m_hotkeys.at(i).id == id) {
            ungrab(m_hotkeys.at(i));
            m_hotkeys.remove(i);
            found = true;
        }
    }
    if (m_hotkeys.isEmpty())
        setFiltering(false);
    return found;
}

bool Hotkeys::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const int type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // A release has the same layout.
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (key->event != m_root)
        return false;
    if (type == XCB_KEY_RELEASE)
        return m_pressed.removeOne(key->detail);

    const quint16 state = key->state & kModifierState;
    MSG msg{};
    for (const Hotkey &hotkey : qAsConst(m_hotkeys)) {
        if (hotkey.keycode == key->detail && hotkey.state == state) {
            msg.hwnd = hotkey.window;
            msg.message = WM_HOTKEY;
            msg.wParam = WPARAM(hotkey.id);
            msg.lParam = LPARAM((hotkey.modifiers & 0xffff) | (hotkey.vk << 16));
            break;
        }
    }
    if (msg.message != WM_HOTKEY)
        return false;
    msg.time = key->time;
    msg.pt = {key->root_x, key->root_y};
    // Auto-repeat brings more presses and one release.
    if (!m_pressed.contains(key->detail))
        m_pressed.append(key->detail);
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &msg, nullptr);
    return true;
}

void Hotkeys::ungrab(const Hotkey &hotkey)
{
    xcb_connection_t *connection = QX11Info::connection();
    if (!connection)
        return;
    for (quint16 lock : kLockStates)
        xcb_ungrab_key(connection, hotkey.keycode, m_root, hotkey.state | lock);
    xcb_flush(connection);
}

void Hotkeys::setFiltering(bool on)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (on == m_filtering || !app)
        return;
    if (on)
        app->installNativeEventFilter(this);
    else
        app->removeNativeEventFilter(this);
    m_filtering = on;
}

} // namespace platform::x11
