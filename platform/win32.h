/*
 * The Win32 handle types, integers, structs, message and key constants and functions that the
 * capture code names, so that it compiles unchanged on every platform. On Windows they all come
 * from windows.h; elsewhere the handles are pointers to incomplete structs, the integers are
 * fixed-width aliases, and the functions are defined in win32.cpp, each forwarding to
 * Desktop::current(). The constants carry the Win32 values, so a number that the capture code
 * compares or sends means the same on both sides.
 */
#pragma once

// The slice of the Win32 user-interface API that the capture code calls.
// On Windows this is the real thing; elsewhere the declarations below are
// served by the desktop back ends in this folder (see desktop.h). The
// README's section "The Win32 calls on X11" says, call by call, what the X11
// back end does and in which file, and who releases what.

#ifdef _WIN32
#include <windows.h>
#else

#include <cstdint>

// Never defined: the handles cannot be dereferenced, and each is its own pointer type, so an HWND
// cannot be passed where an HHOOK is wanted.
struct HWND__;
struct HHOOK__;
struct HINSTANCE__;
using HWND = HWND__ *;       // a top-level window of the desktop
using HHOOK = HHOOK__ *;     // an installed hook
using HMODULE = HINSTANCE__ *;

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using LPCWSTR = const wchar_t *;

#define CALLBACK

struct POINT
{
    LONG x;
    LONG y;
};

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// What a mouse hook's lParam points at.
struct MSLLHOOKSTRUCT
{
    POINT pt;
    DWORD mouseData;
    DWORD flags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};

// What a keyboard hook's lParam points at; flags has LLKHF_INJECTED for keys that keybd_event
// sent.
struct KBDLLHOOKSTRUCT
{
    DWORD vkCode;
    DWORD scanCode;
    DWORD flags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};

using HOOKPROC = LRESULT (*)(int nCode, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND hwnd, UINT msg, UINT_PTR idEvent, DWORD dwTime);

// SetWindowsHookExW accepts only these two ids and returns null for any other.
constexpr int WH_KEYBOARD_LL = 13;
constexpr int WH_MOUSE_LL = 14;

constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
// The msg that Desktop::setTimer passes to every TIMERPROC it calls.
constexpr UINT WM_TIMER = 0x0113;

constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_HOTKEY = 0x0312;

constexpr DWORD LLKHF_INJECTED = 0x0010;

constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_WIN = 0x0008;
constexpr UINT MOD_NOREPEAT = 0x4000;

constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_CLEAR = 0x0C;
constexpr BYTE VK_RETURN = 0x0D;
constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;
constexpr BYTE VK_PAUSE = 0x13;
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_PRIOR = 0x21;
constexpr BYTE VK_NEXT = 0x22;
constexpr BYTE VK_END = 0x23;
constexpr BYTE VK_HOME = 0x24;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_PRINT = 0x2A;
constexpr BYTE VK_INSERT = 0x2D;
constexpr BYTE VK_DELETE = 0x2E;
constexpr BYTE VK_MULTIPLY = 0x6A;
constexpr BYTE VK_ADD = 0x6B;
constexpr BYTE VK_SEPARATOR = 0x6C;
constexpr BYTE VK_SUBTRACT = 0x6D;
constexpr BYTE VK_DIVIDE = 0x6F;
constexpr BYTE VK_F1 = 0x70;
constexpr BYTE VK_F24 = 0x87;

// Both take the value as unsigned, so a negative LPARAM gives its low bits: for 0x00120034 LOWORD
// is 0x0034 and HIWORD 0x0012; for -1 both are 0xffff.
constexpr WORD LOWORD(LPARAM l) { return WORD(std::uintptr_t(l) & 0xffff); }
constexpr WORD HIWORD(LPARAM l) { return WORD((std::uintptr_t(l) >> 16) & 0xffff); }

// Null unless lpfn is set and dwThreadId is 0; hmod is ignored.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HMODULE hmod, DWORD dwThreadId);
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hhk);
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

HWND WindowFromPoint(POINT point);
LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetForegroundWindow(HWND hWnd);
void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo);

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);
BOOL UnregisterHotKey(HWND hWnd, int id);

// Zero unless hWnd is null and lpTimerFunc set; an nIDEvent that names no running timer is
// replaced by a new id, which is returned.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);
DWORD GetTickCount();

#endif
