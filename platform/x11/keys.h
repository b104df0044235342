#pragma once

#include <X11/X.h>

namespace platform::x11 {

// The keysym of a Win32 virtual-key code, or NoSymbol for codes we do not
// map.
KeySym keysymForVk(unsigned vk);

} // namespace platform::x11
