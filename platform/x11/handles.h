#pragma once

// Win32 handles and X window ids: on X11 an HWND is the window's id.

#include <X11/Xlib.h>

#include <cstdint>

namespace platform::x11 {

inline Window toWindow(const void *hwnd)
{
    return Window(reinterpret_cast<std::uintptr_t>(hwnd));
}

template<typename Handle>
Handle toHandle(Window window)
{
    return reinterpret_cast<Handle>(std::uintptr_t(window));
}

} // namespace platform::x11
