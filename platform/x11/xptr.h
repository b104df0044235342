#pragma once

// Owners of what Xlib hands out: connections and allocations.

#include <X11/Xlib.h>

#include <memory>

namespace platform::x11 {

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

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
