#pragma once

#include <X11/Xlib.h>

#include <cstdint>

namespace platform::x11 {

// Whether the server time `a` is not before `b` (the clock wraps after 49 days).
inline bool notBefore(Time a, Time b)
{
    return std::int32_t(std::uint32_t(a) - std::uint32_t(b)) >= 0;
}

} // namespace platform::x11
