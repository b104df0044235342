// The Win32-style entry points, forwarded to the desktop back end in use.

#include "desktop.h"

using platform::Desktop;

HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HMODULE, DWORD dwThreadId)
{
    // Only what the capture code asks for exists here: low-level mouse and
    // keyboard hooks of the whole desktop.
    if (!lpfn || dwThreadId != 0)
        return nullptr;
    if (idHook == WH_MOUSE_LL)
        return Desktop::current()->setMouseHook(lpfn);
    if (idHook == WH_KEYBOARD_LL)
        return Desktop::current()->setKeyboardHook(lpfn);
    return nullptr;
}

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM)
{
    // Our hooks only listen; there is no chain to pass the event along.
    return 0;
}

BOOL UnhookWindowsHookEx(HHOOK hhk)
{
    return hhk && Desktop::current()->removeHook(hhk);
}

HMODULE GetModuleHandleW(LPCWSTR)
{
    return nullptr;
}

HWND WindowFromPoint(POINT point)
{
    return Desktop::current()->windowFromPoint(point);
}

LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return hWnd ? Desktop::current()->sendMessage(hWnd, msg, wParam, lParam) : 0;
}

BOOL SetForegroundWindow(HWND hWnd)
{
    return hWnd && Desktop::current()->setForegroundWindow(hWnd);
}

void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo)
{
    Desktop::current()->keybdEvent(bVk, bScan, dwFlags, dwExtraInfo);
}

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk)
{
    return Desktop::current()->registerHotKey(hWnd, id, fsModifiers, vk);
}

BOOL UnregisterHotKey(HWND hWnd, int id)
{
    return Desktop::current()->unregisterHotKey(hWnd, id);
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    // Thread timers only: the capture code has no windows of its own.
    if (hWnd || !lpTimerFunc)
        return 0;
    return Desktop::current()->setTimer(nIDEvent, uElapse, lpTimerFunc);
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    return !hWnd && Desktop::current()->killTimer(uIDEvent);
}

DWORD GetTickCount()
{
    return Desktop::current()->tickCount();
}
