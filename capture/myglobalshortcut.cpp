/*
 * Registers one system-wide hotkey from a key text and turns the system's hotkey message into the
 * activated() signal. The constructor installs a native event filter on the application, then
 * registerHotKey splits the first combination of the key sequence into a Qt key and modifiers,
 * maps both to a virtual-key code and modifier flags, records that pair in shortcuts and registers
 * the hotkey with the id vk ^ nm. The filter matches each WM_HOTKEY's pair against shortcuts and
 * calls activateShortcut. The destructor unregisters with the same id, then removes the filter
 * before deleting it.
 */
#include "myglobalshortcut.h"

#include <QCoreApplication>

#include "win32.h"

namespace {
// Shift, Control, Alt and Meta; the keypad and group-switch bits stay in the key.
constexpr int modifierMask = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
static_assert(modifierMask == 0x1E000000, "the four modifier bits");
} // namespace

MyWinEventFilter::MyWinEventFilter(MyGlobalShortCut *owner)
    : owner(owner)
{
}

MyWinEventFilter::~MyWinEventFilter() = default;

bool MyWinEventFilter::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    // Anything but a Windows MSG goes on to Qt untouched.
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_HOTKEY)
        return false;
    // The id in wParam is not unique across combinations; the pair is.
    const QPair<quint32, quint32> pair(HIWORD(msg->lParam), LOWORD(msg->lParam));
    // The high word of lParam holds the virtual key and the low word the modifiers, giving the
    // same (vk, modifiers) order registerHotKey stores; an unknown pair yields null and the
    // message passes on.
    if (!owner->shortcuts.value(pair))
        return false;
    owner->activateShortcut();
    // True consumes the message, so Qt does not see it.
    return true;
}

MyGlobalShortCut::MyGlobalShortCut(const QString &key)
    : QObject(nullptr),
      filter(nullptr),
      keySequence(key, QKeySequence::NativeText),
      key(Qt::Key(0)),
      mods(Qt::NoModifier)
{
    filter = new MyWinEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(filter);
    registerHotKey();
}

MyGlobalShortCut::~MyGlobalShortCut()
{
    // The id is recomputed from key and mods exactly as registerHotKey made it, so it matches what
    // was registered.
    UnregisterHotKey(nullptr, int(nativeKeycode(key) ^ nativeModifiers(mods)));
    // The filter points back at this object: it must not outlive it.
    QCoreApplication::instance()->removeNativeEventFilter(filter);
    delete filter;
}

void MyGlobalShortCut::registerHotKey()
{
    if (keySequence.isEmpty()) {
        key = Qt::Key(0);
        mods = Qt::NoModifier;
    } else {
        // Only the first combination counts: for "Alt+2" it is Qt::AltModifier | Qt::Key_2, which
        // the mask splits into Key_2 and AltModifier.
        const int combination = keySequence[0];
        key = Qt::Key(combination & ~modifierMask);
        mods = Qt::KeyboardModifiers(combination & modifierMask);
    }
    const quint32 vk = nativeKeycode(key);
    const quint32 nm = nativeModifiers(mods);
    shortcuts.insert(qMakePair(vk, nm), this);
    // For "Alt+2": vk is 0x32 ('2'), nm is MOD_ALT (0x1), so the id is 0x32 ^ 0x1 = 0x33.
    RegisterHotKey(nullptr, int(vk ^ nm), nm, vk);
}

quint32 MyGlobalShortCut::nativeKeycode(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_Print:
        return VK_PRINT;
    case Qt::Key_Clear:
        return VK_CLEAR;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Space:
        return VK_SPACE;
    // The symbol keys register their numeric keypad counterparts.
    case Qt::Key_Asterisk:
        return VK_MULTIPLY;
    case Qt::Key_Plus:
        return VK_ADD;
    case Qt::Key_Comma:
        return VK_SEPARATOR;
    case Qt::Key_Minus:
        return VK_SUBTRACT;
    case Qt::Key_Slash:
        return VK_DIVIDE;
    default:
        break;
    }
    // Both function key ranges run consecutively, so F5 maps to VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + (key - Qt::Key_F1);
    // Digits and letters share their ASCII codes in Qt and in virtual-key codes, e.g. Key_A and
    // 'A' are both 0x41; any other key maps to 0.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return quint32(key);
    return 0;
}

quint32 MyGlobalShortCut::nativeModifiers(Qt::KeyboardModifiers modifiers)
{
    // Each Qt modifier maps to one hotkey flag; Meta becomes the Windows key.
    quint32 native = 0;
    if (modifiers & Qt::ShiftModifier)
        native |= MOD_SHIFT;
    if (modifiers & Qt::ControlModifier)
        native |= MOD_CONTROL;
    if (modifiers & Qt::AltModifier)
        native |= MOD_ALT;
    if (modifiers & Qt::MetaModifier)
        native |= MOD_WIN;
    return native;
}

void MyGlobalShortCut::activateShortcut()
{
    // MainWindow connects this signal to its activate(), which toggles the mouse hook.
    emit activated();
}
