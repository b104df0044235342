#pragma once

#include <QLoggingCategory>

#include <memory>

#include "clipboard.h"
#include "win32.h"

Q_DECLARE_LOGGING_CATEGORY(lcDesktop)

namespace platform {

// One desktop back end serves the Win32-style functions of win32.h at a time.
// The real one is chosen from Qt's platform on first use (X11 on "xcb", none
// elsewhere); tests install their own.
class Desktop
{
public:
    Desktop();
    virtual ~Desktop();

    // The back end in use, created on first call and freed with the
    // application. Needs a QGuiApplication.
    static Desktop *current();
    // Makes `desktop` the back end in use (not owned; null goes back to the
    // default choice). For tests.
    static void install(Desktop *desktop);

    // Makes this process the one dragdict of the desktop (see session.h);
    // false, with the desktop named in `where`, when another one runs there.
    // Without a desktop to tell, there is nothing to claim.
    virtual bool claim(QString *where)
    {
        Q_UNUSED(where)
        return true;
    }

    // A low-level mouse hook of the whole desktop: `proc` is called on the GUI
    // thread with WM_* mouse messages and an MSLLHOOKSTRUCT. Null on failure.
    virtual HHOOK setMouseHook(HOOKPROC proc) = 0;
    // The same for the keyboard: WM_KEYDOWN, WM_KEYUP (WM_SYS* with Alt held)
    // and a KBDLLHOOKSTRUCT, whose flags carry LLKHF_INJECTED for the keys
    // keybdEvent() sent and dwExtraInfo the value sent with them. None where
    // the desktop cannot tell keys.
    virtual HHOOK setKeyboardHook(HOOKPROC) { return nullptr; }
    // Removes a hook of either kind.
    virtual bool removeHook(HHOOK hook) = 0;

    virtual HWND windowFromPoint(POINT point) = 0;
    // frame.h: the last left-button press landed on a window manager's frame.
    virtual bool pressedOnWindowFrame() { return false; }
    virtual LRESULT sendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual bool setForegroundWindow(HWND window) = 0;
    virtual void keybdEvent(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) = 0;

    // The clipboard as the capture code sees it (clipboard.h). By default
    // Qt's, which the copy message and Ctrl+C write, as on Windows.
    virtual QString clipboardText() { return qtClipboardText(); }
    virtual std::unique_ptr<ClipboardSnapshot> saveClipboard(ClipboardWriter) { return saveQtClipboard(); }

    // A system-wide hotkey; presses reach the application's native event
    // filters as WM_HOTKEY messages of type "windows_generic_MSG".
    virtual bool registerHotKey(HWND window, int id, UINT modifiers, UINT vk) = 0;
    virtual bool unregisterHotKey(HWND window, int id) = 0;

    // translucency.h: true unless the desktop draws transparent pixels black.
    virtual bool translucentWindows() { return true; }

    // Thread timers and the tick count, as SetTimer, KillTimer and
    // GetTickCount have them: a timer repeats until it is killed, and setting
    // one with the id of a running one restarts it. By default Qt's timers
    // and the monotonic clock; tests drive a clock of their own.
    virtual UINT_PTR setTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc);
    virtual bool killTimer(UINT_PTR id);
    virtual DWORD tickCount();

private:
    struct Timers;
    std::unique_ptr<Timers> m_timers;
};

} // namespace platform
