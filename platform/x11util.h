#pragma once

// Small helpers shared by the X11 back end's sources. Include after any Qt
// header: Xlib's macros (None, Bool, KeyPress...) clash with Qt names.

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>

namespace platform::x11 {

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Catches the X errors of one display from construction to sync(). Xlib has a
// single process-wide error handler (Qt installs one that ignores everything),
// so errors of other displays go on to the handler that was there before.
// GUI thread only.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display *display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

    // Waits for the server to handle every request sent so far; the first
    // error code caught, or 0.
    int sync();

private:
    static int handle(Display *display, XErrorEvent *error);

    Display *m_display;
    int m_error = 0;
    ErrorTrap *m_outer;
    int (*m_previous)(Display *, XErrorEvent *);
};

inline Window toWindow(const void *hwnd)
{
    return Window(reinterpret_cast<std::uintptr_t>(hwnd));
}

template<typename Handle>
Handle toHandle(Window window)
{
    return reinterpret_cast<Handle>(std::uintptr_t(window));
}

// The keysym of a Win32 virtual-key code, or NoSymbol for codes we do not
// map.
KeySym keysymForVk(unsigned vk);

// Xlib allocations, freed with XFree.
template<typename T>
struct XFreeDeleter
{
    void operator()(T *p) const
    {
        if (p)
            XFree(p);
    }
};
template<typename T>
using XPtr = std::unique_ptr<T, XFreeDeleter<T>>;

} // namespace platform::x11
