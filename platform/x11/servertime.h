#pragma once

#include <X11/Xlib.h>

#include <cstdint>

namespace platform::x11 {

// Whether the server time `a` is not before `b` (the clock wraps after 49 days).
inline bool notBefore(Time a, Time b)
{
    return std::int32_t(std::uint32_t(a) - std::uint32_t(b)) >= 0;
}

// The server's time now, for taking a selection the way the rules between
// clients ask: a zero-length append to a property of ours on `window`, which
// must select PropertyChangeMask, and the time of its PropertyNotify. Other
// events stay queued meanwhile. CurrentTime when none came within `timeoutMs`.
Time serverTime(Display *display, Window window, int timeoutMs = 100);

} // namespace platform::x11
